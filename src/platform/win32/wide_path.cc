// UTF-8 paths to UTF-16, with the system code page for older names.
#include "platform/win32/wide_path.h"

#include <windows.h>

#include <climits>

#include "platform/text_encoding.h"
#include "platform/win32/utf16_text.h"

namespace corvanth {

std::wstring widePath(const std::string& path) {
  if (isValidUtf8(path)) return toUtf16(path);
  if (path.size() > INT_MAX) return std::wstring();
  const int size = static_cast<int>(path.size());
  const int length = ::MultiByteToWideChar(CP_ACP, 0, path.data(), size, nullptr, 0);
  if (length <= 0) return std::wstring();
  std::wstring wide(static_cast<size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_ACP, 0, path.data(), size, wide.data(), length);
  return wide;
}

}  // namespace corvanth
