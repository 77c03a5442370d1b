// Free space on Windows: the bytes available to this user (quotas counted).
#include <windows.h>

#include "platform/disk_space.h"

namespace corvanth {

bool freeDiskSpace(const std::string& directory, uint64_t* bytes) {
  ULARGE_INTEGER available;
  if (!::GetDiskFreeSpaceExA(directory.empty() ? "." : directory.c_str(), &available, nullptr,
                             nullptr)) {
    return false;
  }
  *bytes = available.QuadPart;
  return true;
}

}  // namespace corvanth
