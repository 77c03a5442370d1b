// What the console front-end asks of the terminal, on Windows: a console
// window (not a file or a pipe); its width comes from the screen buffer.
#include <windows.h>
#include <io.h>

#include "frontend/console/console_front_end.h"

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

}  // namespace corvanth
