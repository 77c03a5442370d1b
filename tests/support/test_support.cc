// TempDir, ScopedCurrentDir and small file helpers.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "support/temp_dir.h"

namespace corvanth {

// Tries up to 100 random names; if every create_directory fails, path_ stays empty and the
// destructor removes nothing.
TempDir::TempDir() {
  // A fresh name that nobody else created: create_directory is false for an
  // existing one. Portable, so the suites also run on Windows.
  static std::random_device seed;
  // A new engine for each TempDir, seeded from the one shared random_device.
  std::mt19937_64 random(seed());
  std::error_code error;
  // On failure the error code is set and base is empty, so the candidate names then resolve
  // against the current directory.
  std::filesystem::path base = std::filesystem::temp_directory_path(error);
  for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
    char name[32];
    std::snprintf(name, sizeof name, "corvanth-%012llx",
                  static_cast<unsigned long long>(random() & 0xFFFFFFFFFFFFull));
    std::filesystem::path candidate = base / name;
    if (std::filesystem::create_directory(candidate, error)) path_ = candidate.string();
  }
}

// Adds owner read, write and search to every entry before remove_all, since removal can fail
// inside a directory that cannot be written.
TempDir::~TempDir() {
  if (path_.empty()) return;
  std::error_code ignored;
  // Read-only files and folders must not keep the tree alive.
  for (auto& entry : std::filesystem::recursive_directory_iterator(path_, ignored)) {
    std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
  }
  std::filesystem::remove_all(path_, ignored);
}

ScopedCurrentDir::ScopedCurrentDir(const std::string& path) {
  // These forms throw on failure, so a bad path fails the test at construction.
  previous_ = std::filesystem::current_path().string();
  std::filesystem::current_path(path);
}

ScopedCurrentDir::~ScopedCurrentDir() {
  std::error_code ignored;
  // The error-code form keeps the destructor from throwing.
  std::filesystem::current_path(previous_, ignored);
}

bool writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // True only if opening and writing both succeeded.
  return static_cast<bool>(out);
}

bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  return writeFile(path, std::string(bytes.begin(), bytes.end()));
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

bool fileExists(const std::string& path) { return std::filesystem::exists(path); }

std::vector<std::string> filesIn(const std::string& dir) {
  std::vector<std::string> names;
  // Without an error code this throws for a missing directory; the names are sorted because
  // iteration order is unspecified.
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

void setEnvironmentVariable(const std::string& name, const std::string& value) {
#ifdef _WIN32
  ::_putenv_s(name.c_str(), value.c_str());
#else
  ::setenv(name.c_str(), value.c_str(), 1);
#endif
}

}  // namespace corvanth
