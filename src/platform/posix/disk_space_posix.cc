// Free space on POSIX: statvfs counts the blocks left to unprivileged users.
#include <sys/statvfs.h>

#include "platform/disk_space.h"

namespace corvanth {

bool freeDiskSpace(const std::string& directory, uint64_t* bytes) {
  struct statvfs info;
  if (::statvfs(directory.empty() ? "." : directory.c_str(), &info) != 0) return false;
  *bytes = static_cast<uint64_t>(info.f_bavail) * info.f_frsize;
  return true;
}

}  // namespace corvanth
