// Free space on Windows: the bytes available to this user (quotas counted).
#include <windows.h>

#include "platform/disk_space.h"
#include "platform/win32/wide_path.h"

namespace corvanth {

bool freeDiskSpace(const std::string& directory, uint64_t* bytes) {
  ULARGE_INTEGER available;
  const std::wstring wide = widePath(directory.empty() ? "." : directory);
  if (!::GetDiskFreeSpaceExW(wide.c_str(), &available, nullptr, nullptr)) {
    return false;
  }
  *bytes = available.QuadPart;
  return true;
}

}  // namespace corvanth
