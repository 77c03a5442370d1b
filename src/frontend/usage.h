// The usage text of corvanth-patch, which each edition's entry prints for
// --help and after an unknown option. One text; the editions differ only
// where their entries do: the Linux entry picks the terminal itself, the
// Windows one shows its dialog unless --console is given.
#ifndef CORVANTH_FRONTEND_USAGE_H_
#define CORVANTH_FRONTEND_USAGE_H_

#include <string>

namespace corvanth {

enum class UsageEdition {
  posix,    // main.cc: the Qt dialog or the terminal
  windows,  // win32/win_main.cc: the Win32 dialog, the terminal with --console
};

// The whole text, ending with a line break.
std::string usageText(UsageEdition edition);

}  // namespace corvanth

#endif  // CORVANTH_FRONTEND_USAGE_H_
