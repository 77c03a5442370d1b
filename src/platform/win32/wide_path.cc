// UTF-8 and UTF-16 paths through MultiByteToWideChar / WideCharToMultiByte.
#include "platform/win32/wide_path.h"

#include <windows.h>

#include "platform/text_encoding.h"

namespace corvanth {

std::wstring widePath(const std::string& path) {
  if (path.empty()) return std::wstring();
  const UINT codePage = isValidUtf8(path) ? CP_UTF8 : CP_ACP;
  const int size = static_cast<int>(path.size());
  const int length = ::MultiByteToWideChar(codePage, 0, path.data(), size, nullptr, 0);
  if (length <= 0) return std::wstring();
  std::wstring wide(static_cast<size_t>(length), L'\0');
  ::MultiByteToWideChar(codePage, 0, path.data(), size, wide.data(), length);
  return wide;
}

std::string utf8FromWide(const std::wstring& text) {
  if (text.empty()) return std::string();
  const int size = static_cast<int>(text.size());
  const int length =
      ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return std::string();
  std::string narrow(static_cast<size_t>(length), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, narrow.data(), length, nullptr, nullptr);
  return narrow;
}

}  // namespace corvanth
