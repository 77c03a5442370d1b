// The options of corvanth-patch, read the same way by both editions' entries
// (main.cc, win32/win_main.cc).
#ifndef CORVANTH_FRONTEND_OPTIONS_H_
#define CORVANTH_FRONTEND_OPTIONS_H_

#include <cstdint>
#include <string>
#include <vector>

namespace corvanth {

struct ClientOptions {
  bool console = false;       // --console
  uint64_t maxRate = 0;       // bytes a second; 0 for no cap
  std::string commandLine;    // the other arguments, joined by spaces ("/repak")
};

enum class OptionsOutcome {
  run,         // options holds what to do
  help,        // --help or -h: print the usage, exit 0
  version,     // --version: print the version, exit 0
  usageError,  // error says what; exit 2
};

// Reads args (without the program's name). environmentRate is the cap a
// launcher set (CORVANTH_MAX_RATE), which --max-rate overrides. On a usage
// error, error gets the line to print and showUsage whether the usage text
// follows it (an unknown option) or not (a rate that is no rate).
OptionsOutcome readClientOptions(const std::vector<std::string>& args, uint64_t environmentRate,
                                 ClientOptions* options, std::string* error, bool* showUsage);

}  // namespace corvanth

#endif  // CORVANTH_FRONTEND_OPTIONS_H_
