// The XDG state directory of the user.
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

#include "platform/state_directory.h"

namespace corvanth {
namespace {

// Creates every missing level of path; true when it stands as a directory.
bool makeDirectories(const std::string& path) {
  for (size_t at = path.find('/', 1); ; at = path.find('/', at + 1)) {
    std::string level = path.substr(0, at);
    if (::mkdir(level.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (at == std::string::npos) break;
  }
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

std::string userStateDirectory() {
  std::string base;
  const char* state = std::getenv("XDG_STATE_HOME");
  const char* home = std::getenv("HOME");
  if (state != nullptr && state[0] == '/') {
    base = state;
  } else if (home != nullptr && home[0] == '/') {
    base = std::string(home) + "/.local/state";
  } else {
    return std::string();
  }
  std::string directory = base + "/corvanth";
  return makeDirectories(directory) ? directory : std::string();
}

}  // namespace corvanth
