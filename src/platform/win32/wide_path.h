// Paths are UTF-8 inside the program; the Windows file calls take UTF-16.
// This is the one place a path crosses between them.
#ifndef CORVANTH_PLATFORM_WIN32_WIDE_PATH_H_
#define CORVANTH_PLATFORM_WIN32_WIDE_PATH_H_

#include <string>

namespace corvanth {

// The UTF-16 form of path. A path that is not valid UTF-8 is taken as
// bytes in the system code page, as names from older packages are.
std::wstring widePath(const std::string& path);

// The UTF-8 form of a UTF-16 text (a name the system gives back).
std::string utf8FromWide(const std::wstring& text);

}  // namespace corvanth

#endif  // CORVANTH_PLATFORM_WIN32_WIDE_PATH_H_
