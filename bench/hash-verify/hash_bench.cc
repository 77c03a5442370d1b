// One whole patch run in the current directory (the game directory), timed,
// with the console front-end writing to standard output (a pipe in the
// benchmark).
//   hash_bench WEB_HOST FTP_HOST [PUBLIC_KEY_FILE]
// With a key file the run trusts that key, so the manifest's signature and
// every patch file's SHA-256 are checked. Prints "SECONDS OK" to standard
// error.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "client/patch_client.h"
#include "frontend/console/console_front_end.h"

namespace corvanth {
namespace {

int run(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: %s WEB_HOST FTP_HOST [PUBLIC_KEY_FILE]\n", argv[0]);
    return 2;
  }
  std::FILE* noInput = std::fopen("/dev/null", "r");
  ConsoleFrontEnd console(stdout, noInput, false);
  PatchClient client(Env::defaultEnv(), Language::usEnglish);
  PatchConfig::assign(client.settings().webHost, argv[1]);
  PatchConfig::assign(client.settings().ftpHost, argv[2]);
  std::string key;
  if (argc == 4) {
    std::ifstream in(argv[3], std::ios::binary);
    key.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  client.setOperatorPublicKey(key);
  client.bindControls(&console);

  auto start = std::chrono::steady_clock::now();
  client.runPatchSession();
  console.flush();
  double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const bool ok = client.patchingDone();
  std::fprintf(stderr, "%.6f %d\n", seconds, ok ? 1 : 0);
  std::fclose(noInput);
  return ok ? 0 : 1;
}

}  // namespace
}  // namespace corvanth

int main(int argc, char** argv) { return corvanth::run(argc, argv); }
