// The portable file steps built on Env: replacing a file atomically, and
// a file read whole where it cannot be mapped.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/env.h"

namespace corvanth {

namespace {

class HeapMappedFile final : public MappedFile {
 public:
  explicit HeapMappedFile(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  const uint8_t* data() const override { return bytes_.data(); }
  uint64_t size() const override { return bytes_.size(); }

 private:
  std::vector<uint8_t> bytes_;
};

}  // namespace

std::unique_ptr<MappedFile> Env::mapReadOnly(const std::string& path) {
  std::unique_ptr<RandomFile> file = openRead(path);
  if (file == nullptr) return nullptr;
  const uint64_t size = file->size();
  if (size > SIZE_MAX) return nullptr;
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  if (size != 0 && file->readAt(0, bytes.data(), bytes.size()) != static_cast<int64_t>(size)) {
    return nullptr;
  }
  return std::make_unique<HeapMappedFile>(std::move(bytes));
}

void removeLeftover(Env* env, const std::string& path) {
  if (env->fileExists(path) || !env->isLinkFree(path)) env->deleteFile(path);
}

bool replaceFileAtomically(Env* env, const std::string& path, const void* data, size_t n) {
  return replaceFileAtomically(env, path, data, n, nullptr);
}

bool replaceFileAtomically(Env* env, const std::string& path, const void* data, size_t n,
                           const std::function<bool(const std::string& temporary)>& prepare) {
  const std::string temporary = path + kReplaceSuffix;
  // A leftover of a crashed run: deleting removes a link itself, and the
  // exclusive create below refuses anything that appears in between.
  removeLeftover(env, temporary);
  std::unique_ptr<RandomFile> file = env->createNew(temporary);
  if (file == nullptr) return false;
  bool ok = (prepare == nullptr || prepare(temporary)) &&
            (n == 0 || file->writeAt(0, data, n) == static_cast<int64_t>(n)) && file->sync();
  file.reset();
  if (ok) ok = env->renameFile(temporary, path);
  if (!ok) env->deleteFile(temporary);
  return ok;
}

bool putFileInPlace(Env* env, const std::string& temporary, const std::string& target) {
  if (!env->fileExists(temporary)) return false;
  std::unique_ptr<RandomFile> file = env->openReadWrite(temporary, WriteMode::buffered);
  if (file == nullptr || !file->sync()) return false;
  file.reset();
  return env->renameFile(temporary, target);
}

}  // namespace corvanth
