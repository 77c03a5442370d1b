// Paths are UTF-8 inside the program; the Windows file calls take UTF-16.
// This is the one place a path crosses to them (other text goes through
// platform/win32/utf16_text.h).
#ifndef CORVANTH_PLATFORM_WIN32_WIDE_PATH_H_
#define CORVANTH_PLATFORM_WIN32_WIDE_PATH_H_

#include <string>

namespace corvanth {

// The UTF-16 form of path. A path that is not valid UTF-8 is taken as
// bytes in the system code page, as names from older packages are, rather
// than turned into U+FFFD: the file it names can still be found.
std::wstring widePath(const std::string& path);

}  // namespace corvanth

#endif  // CORVANTH_PLATFORM_WIN32_WIDE_PATH_H_
