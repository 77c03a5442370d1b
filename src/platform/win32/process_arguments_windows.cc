// The arguments on Windows: the wide command line, never the C runtime's
// ANSI argv, whose characters outside the code page are already '?'.
#include <windows.h>
#include <shellapi.h>

#include "platform/process_arguments.h"
#include "platform/win32/utf16_text.h"

namespace corvanth {

std::vector<std::string> processArguments(int argc, char** argv) {
  (void)argc;
  (void)argv;
  std::vector<std::string> args;
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return args;
  for (int i = 1; i < count; ++i) args.push_back(fromUtf16(wide[i]));
  LocalFree(wide);
  return args;
}

}  // namespace corvanth
