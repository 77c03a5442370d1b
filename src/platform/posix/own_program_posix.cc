// The running program's file on Linux: /proc/self/exe, compared by device
// and inode.
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/own_program.h"

namespace corvanth {

std::string ownProgramPath() {
  char buffer[4096];
  const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer);
  if (length <= 0 || static_cast<size_t>(length) >= sizeof buffer) return std::string();
  return std::string(buffer, static_cast<size_t>(length));
}

bool isOwnProgramFile(const std::string& path) {
  struct stat own;
  struct stat other;
  // The link in /proc names the running image even after its name moved.
  if (::stat("/proc/self/exe", &own) != 0 || ::stat(path.c_str(), &other) != 0) return false;
  return own.st_dev == other.st_dev && own.st_ino == other.st_ino;
}

// A rename replaces the name of a running program's file at once and
// atomically; the running image keeps its inode.
bool makeWayForNewProgram(Env* env, const std::string& path, bool* moved) {
  (void)env;
  (void)path;
  *moved = false;
  return true;
}

}  // namespace corvanth
