// The user's local application data directory, as Windows programs keep
// their own files; read and created wide, since a user's name (and so the
// directory's) is often outside the ANSI code page.
#include <windows.h>

#include <cstdlib>

#include "platform/state_directory.h"
#include "platform/win32/utf16_text.h"

namespace corvanth {

std::string userStateDirectory() {
  const wchar_t* base = ::_wgetenv(L"LOCALAPPDATA");
  if (base == nullptr || *base == L'\0') return std::string();
  std::wstring directory = std::wstring(base) + L"\\Corvanth";
  if (!::CreateDirectoryW(directory.c_str(), nullptr) &&
      ::GetLastError() != ERROR_ALREADY_EXISTS) {
    return std::string();
  }
  return fromUtf16(directory);
}

}  // namespace corvanth
