// The arguments the program was started with, as UTF-8 text.
#ifndef CORVANTH_PLATFORM_PROCESS_ARGUMENTS_H_
#define CORVANTH_PLATFORM_PROCESS_ARGUMENTS_H_

#include <string>
#include <vector>

namespace corvanth {

// The arguments after the program's name. argc and argv are main's.
//
// posix/process_arguments_posix.cc: argv as it is (the locale's text, UTF-8
// on every system the Linux edition supports).
// win32/process_arguments_windows.cc: GetCommandLineW split by
// CommandLineToArgvW and turned into UTF-8, so a name the ANSI code page
// cannot hold arrives whole; argv is not used.
std::vector<std::string> processArguments(int argc, char** argv);

}  // namespace corvanth

#endif  // CORVANTH_PLATFORM_PROCESS_ARGUMENTS_H_
