// UTF-8, the program's text inside, and UTF-16, the text of the wide Win32
// calls: the conversions at that edge.
#ifndef CORVANTH_PLATFORM_WIN32_UTF16_TEXT_H_
#define CORVANTH_PLATFORM_WIN32_UTF16_TEXT_H_

#include <string>
#include <string_view>

namespace corvanth {

// A byte that is not part of well-formed UTF-8 becomes U+FFFD.
std::wstring toUtf16(std::string_view utf8);
// An unpaired surrogate becomes U+FFFD.
std::string fromUtf16(std::wstring_view utf16);

}  // namespace corvanth

#endif  // CORVANTH_PLATFORM_WIN32_UTF16_TEXT_H_
