// Game launch on POSIX: posix_spawn of the split command line.
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/process_launcher.h"

// Handed to posix_spawn so the launched program inherits this process's environment.
extern char** environ;

namespace corvanth {

namespace {

bool isExecutableFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

// The execute bit is not checked, so a local .exe without it is still found and can then run
// through wine.
bool isRegularFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The current directory first, then every directory of PATH.
std::string findProgram(const std::string& name, bool* inCurrentDirectory) {
  *inCurrentDirectory = false;
  // A name holding a slash is used as given, unsearched; a missing file fails later at
  // posix_spawn.
  if (name.find('/') != std::string::npos) return name;
  // A file in the current directory wins over PATH: "game.exe" becomes "./game.exe".
  if (isRegularFile(name)) {
    *inCurrentDirectory = true;
    return "./" + name;
  }
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  size_t start = 0;
  // The <= lets a trailing ':' give one last empty element: with "a:", start reaches 2, end is 2,
  // and "." is tried.
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    // An empty PATH element means the current directory.
    std::string candidate = end > start ? dirs.substr(start, end - start) : std::string(".");
    candidate += '/';
    candidate += name;
    if (isExecutableFile(candidate)) return candidate;
    start = end + 1;
  }
  return std::string();
}

bool endsWithExe(const std::string& name) {
  if (name.size() < 4) return false;
  std::string tail = name.substr(name.size() - 4);
  // Lower-cases ASCII A to Z by adding 32, so "GAME.EXE" matches too.
  for (char& c : tail) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return tail == ".exe";
}

}  // namespace

bool launchProcess(const std::string& commandLine) {
  std::vector<std::string> args = splitCommandLine(commandLine);
  if (args.empty()) return false;
  bool local = false;
  std::string program = findProgram(args[0], &local);
  if (program.empty()) return false;
  // A program of the desktop platform runs through wine when it is installed.
  if (endsWithExe(program) && !isExecutableFile(program)) {
    bool unused = false;
    std::string wine = findProgram("wine", &unused);
    if (wine.empty()) return false;
    args.insert(args.begin(), wine);
    args[1] = program;
    program = wine;
  } else {
    args[0] = program;
  }
  std::vector<char*> argv;
  // The pointers point into args' strings, so args must not change until the spawn call returns.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  // True only means the spawn succeeded; the child is not waited for and its pid is dropped.
  return ::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) == 0;
}

}  // namespace corvanth
