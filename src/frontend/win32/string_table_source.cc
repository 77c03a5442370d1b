// StringTableSource: the UTF-16 text of the string table, as UTF-8.
#include "frontend/win32/string_table_source.h"

#include "platform/win32/utf16_text.h"

namespace corvanth {

size_t StringTableSource::load(int number, char* buffer, size_t size) {
  if (size == 0) return 0;
  buffer[0] = '\0';
  if (number < 0 || number > 0xFFFF) return 0;  // string ids are 16-bit
  // With a length of 0 LoadStringW gives the resource's own read-only
  // text, which is not zero-terminated, and its length.
  const wchar_t* text = nullptr;
  int length = LoadStringW(instance_, static_cast<UINT>(number),
                           reinterpret_cast<LPWSTR>(&text), 0);
  if (length <= 0 || text == nullptr) return 0;
  std::string utf8 = fromUtf16(std::wstring_view(text, static_cast<size_t>(length)));
  return copyMessageText(utf8, buffer, size);
}

}  // namespace corvanth
