// What the console front-end asks of the terminal, on Windows: a console
// window (not a file or a pipe); its width comes from the screen buffer, and
// text reaches it as UTF-16.
#include <windows.h>
#include <io.h>

#include "frontend/console/console_front_end.h"
#include "platform/win32/utf16_text.h"

namespace corvanth {

bool ConsoleFrontEnd::isLiveTerminal(std::FILE* out, int* width) {
  *width = 80;
  HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(out)));
  DWORD mode = 0;
  if (handle == INVALID_HANDLE_VALUE || !::GetConsoleMode(handle, &mode)) return false;
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (::GetConsoleScreenBufferInfo(handle, &info) && info.dwSize.X > 0) *width = info.dwSize.X;
  return true;
}

bool ConsoleFrontEnd::isTerminalInput(std::FILE* in) {
  HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(in)));
  DWORD mode = 0;
  return handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode);
}


void ConsoleFrontEnd::writeText(std::FILE* out, const std::string& text) {
  HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(out)));
  DWORD mode = 0;
  if (handle == INVALID_HANDLE_VALUE || !::GetConsoleMode(handle, &mode)) {
    std::fwrite(text.data(), 1, text.size(), out);
    return;
  }
  // What the C library holds must come first.
  std::fflush(out);
  std::wstring wide = toUtf16(text);
  const wchar_t* at = wide.data();
  size_t left = wide.size();
  while (left > 0) {
    DWORD piece = left > 8192 ? 8192 : static_cast<DWORD>(left);
    DWORD written = 0;
    if (!::WriteConsoleW(handle, at, piece, &written, nullptr) || written == 0) return;
    at += written;
    left -= written;
  }
}

}  // namespace corvanth
