// The vdt executable. Its arguments arrive as UTF-8 on every platform, so
// a path in any language reaches the subcommands whole.
#include <iostream>

#include "platform/process_arguments.h"
#include "tools/vdt/vdt.h"

int main(int argc, char** argv) {
  return corvanth::vdt::runVdt(corvanth::processArguments(argc, argv), std::cout, std::cerr);
}
