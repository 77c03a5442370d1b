// readClientOptions: the first of --help and --version wins, as it is met.
#include "frontend/options.h"

#include "net/rate_text.h"

namespace corvanth {

OptionsOutcome readClientOptions(const std::vector<std::string>& args, uint64_t environmentRate,
                                 ClientOptions* options, std::string* error, bool* showUsage) {
  *options = ClientOptions();
  options->maxRate = environmentRate;
  *showUsage = false;
  for (const std::string& arg : args) {
    if (arg == "--help" || arg == "-h") return OptionsOutcome::help;
    if (arg == "--version") return OptionsOutcome::version;
    RateOption rate = readRateOption(arg, &options->maxRate);
    if (rate == RateOption::invalid) {
      *error = "corvanth-patch: '" + arg + "' names no rate (e.g. 512k, 2M)";
      return OptionsOutcome::usageError;
    }
    if (rate == RateOption::valid) continue;  // not part of the client's command line
    if (arg == "--console") {
      options->console = true;
    } else if (arg == "--repair") {
      // Joins the command line, where start-up reads it as it reads "/repair".
    } else if (arg.size() > 1 && arg[0] == '-') {
      *error = "corvanth-patch: unknown option '" + arg + "'";
      *showUsage = true;
      return OptionsOutcome::usageError;
    }
    if (!options->commandLine.empty()) options->commandLine.push_back(' ');
    options->commandLine.append(arg);
  }
  return OptionsOutcome::run;
}

}  // namespace corvanth
