// How much room the file system holding a directory has left.
#ifndef CORVANTH_PLATFORM_DISK_SPACE_H_
#define CORVANTH_PLATFORM_DISK_SPACE_H_

#include <cstdint>
#include <string>

namespace corvanth {

// Bytes an unprivileged user may still write on the file system that holds
// directory. False when the file system cannot be asked.
//
// posix/disk_space_posix.cc: statvfs (f_bavail * f_frsize).
// win32/disk_space_windows.cc: GetDiskFreeSpaceExA, the bytes available
// to the caller.
bool freeDiskSpace(const std::string& directory, uint64_t* bytes);

}  // namespace corvanth

#endif  // CORVANTH_PLATFORM_DISK_SPACE_H_
