// Writes the seed inputs of one harness into a corpus directory:
//   fuzz_seeds NAME DIRECTORY
#include <cstdio>
#include <filesystem>
#include <string>

#include "harness.h"

int main(int argc, char** argv) {
  using corvanth::fuzz::findHarness;
  // Status 2 for a wrong argument count or an unknown harness, 1 for a seed that cannot be
  // written, 0 otherwise.
  if (argc != 3) {
    std::fprintf(stderr, "usage: fuzz_seeds NAME DIRECTORY\n");
    return 2;
  }
  const corvanth::fuzz::Harness* harness = findHarness(argv[1]);
  if (harness == nullptr) {
    std::fprintf(stderr, "fuzz_seeds: no harness named %s\n", argv[1]);
    return 2;
  }
  std::error_code ec;
  // A failure here is ignored; an unusable directory shows up as the first write failing.
  std::filesystem::create_directories(argv[2], ec);
  int n = 0;
  for (const std::string& seed : harness->seeds()) {
    // Files seed-0, seed-1 and so on, in the order seeds() returns them, replacing files of the
    // same name.
    std::string path = std::string(argv[2]) + "/seed-" + std::to_string(n++);
    if (!corvanth::fuzz::writeWholeFile(path, seed)) {
      std::fprintf(stderr, "fuzz_seeds: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
