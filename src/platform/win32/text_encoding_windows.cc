// Code-page text on Windows: through UTF-16 into UTF-8 with the system's
// converters, which know every code page the operators write in.
#include <windows.h>

#include <climits>

#include "platform/text_encoding.h"
#include "platform/win32/utf16_text.h"

namespace corvanth {

bool appendFromCodePage(int codePage, std::string_view text, std::string* out) {
  const UINT page = static_cast<UINT>(codePage);
  if (!IsValidCodePage(page)) return false;
  // A lead byte as the last byte is a character cut short: dropped.
  size_t whole = 0;
  for (size_t i = 0; i < text.size();) {
    size_t length = IsDBCSLeadByteEx(page, static_cast<BYTE>(text[i])) ? 2 : 1;
    if (i + length > text.size()) break;
    i += length;
    whole = i;
  }
  text = text.substr(0, whole);
  if (text.empty()) return true;
  if (text.size() > INT_MAX) return false;
  const int size = static_cast<int>(text.size());
  int units = MultiByteToWideChar(page, 0, text.data(), size, nullptr, 0);
  if (units <= 0) return false;
  std::wstring wide(static_cast<size_t>(units), L'\0');
  MultiByteToWideChar(page, 0, text.data(), size, wide.data(), units);
  // A byte sequence the code page does not define arrives as U+FFFD; it
  // reads as '?', as on Linux.
  for (wchar_t& c : wide) {
    if (c == 0xFFFD) c = L'?';
  }
  out->append(fromUtf16(wide));
  return true;
}

}  // namespace corvanth
