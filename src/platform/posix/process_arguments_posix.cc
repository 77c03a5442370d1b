// The arguments on POSIX: argv already is the program's text.
#include "platform/process_arguments.h"

namespace corvanth {

std::vector<std::string> processArguments(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return args;
}

}  // namespace corvanth
