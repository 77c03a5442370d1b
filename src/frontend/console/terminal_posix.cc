// What the console front-end asks of the terminal, on POSIX: a tty with a
// terminal type that can redraw a line.
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "frontend/console/console_front_end.h"

namespace corvanth {

bool ConsoleFrontEnd::isLiveTerminal(std::FILE* out, int* width) {
  *width = 80;
  if (!::isatty(::fileno(out))) return false;
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0' || std::strcmp(term, "dumb") == 0) return false;
  struct winsize size;
  if (::ioctl(::fileno(out), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) *width = size.ws_col;
  return true;
}

bool ConsoleFrontEnd::isTerminalInput(std::FILE* in) { return ::isatty(::fileno(in)) != 0; }

void ConsoleFrontEnd::writeText(std::FILE* out, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), out);
}

}  // namespace corvanth
