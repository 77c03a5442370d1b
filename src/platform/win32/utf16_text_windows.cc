// UTF-8 <-> UTF-16 through the system's converters.
#include "platform/win32/utf16_text.h"

#include <windows.h>

#include <climits>

namespace corvanth {

// Each conversion calls the system converter twice: first with no buffer to learn the length, then
// to fill a buffer of exactly that size. Empty input, input longer than an int can count, and a
// failed sizing call all give an empty string.
std::wstring toUtf16(std::string_view utf8) {
  if (utf8.empty() || utf8.size() > INT_MAX) return std::wstring();
  const int size = static_cast<int>(utf8.size());
  // The count is in UTF-16 units. For example, the three UTF-8 bytes of U+AC00 give 1.
  int units = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  if (units <= 0) return std::wstring();
  std::wstring out(static_cast<size_t>(units), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, out.data(), units);
  return out;
}

std::string fromUtf16(std::wstring_view utf16) {
  if (utf16.empty() || utf16.size() > INT_MAX) return std::string();
  const int size = static_cast<int>(utf16.size());
  // The count here is in bytes, so that single unit becomes 3.
  int bytes = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return std::string();
  std::string out(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, out.data(), bytes, nullptr, nullptr);
  return out;
}

}  // namespace corvanth
