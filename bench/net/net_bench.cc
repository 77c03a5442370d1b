// One download of the patch client, timed, with its progress shown by the
// console front-end on standard output (a pipe in the benchmark).
//   net_bench http HOST DIRECTORY NAME [RATE]
//   net_bench ftp|ftp-memory HOST DIRECTORY NAME [RATE]
// RATE caps the receive rate as --max-rate does. Prints
// "seconds BYTES PEAK_RSS_KIB OK FETCHED" to standard error, FETCHED being
// the bytes that came over the network. A retry follows a failure at once,
// so a benchmark of a cut transfer times the transfers, not the pause.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "client/patch_client.h"
#include "frontend/console/console_front_end.h"
#include "net/rate_text.h"

namespace corvanth {
namespace {

int run(int argc, char** argv) {
  uint64_t rate = 0;
  if ((argc != 5 && argc != 6) || (argc == 6 && !parseRate(argv[5], &rate))) {
    std::fprintf(stderr, "usage: %s http|ftp|ftp-memory HOST DIRECTORY NAME [RATE]\n", argv[0]);
    return 2;
  }
  std::string mode = argv[1];
  const char* host = argv[2];
  const char* directory = argv[3];
  const char* name = argv[4];
  std::FILE* noInput = std::fopen("/dev/null", "r");
  ConsoleFrontEnd console(stdout, noInput, false);
  PatchClient client(Env::defaultEnv(), Language::usEnglish);
  client.bindControls(&console);
  client.transferLimits().maxBytesPerSecond = rate;
  client.transferLimits().firstPauseSeconds = 0;

  auto start = std::chrono::steady_clock::now();
  bool ok = client.openInternet();
  uint64_t bytes = 0;
  if (mode == "http") {
    ok = ok && client.downloadHttpFile(host, directory, name);
  } else {
    ok = ok && client.connectFtp(host) && client.changeFtpDirectory(directory) &&
         client.listFtpDirectory() > 0;
    if (mode == "ftp") {
      ok = ok && client.downloadFtpFile(name);
    } else {
      ok = ok && client.downloadFtpPatch(name);
      if (ok) bytes = client.keptPatchArchives().front()->bytes().size();
    }
    client.disconnectFtp();
  }
  client.closeInternet();
  console.flush();
  double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (mode != "ftp-memory") {
    uint64_t size = 0;
    if (ok && Env::defaultEnv()->fileSize(name, &size)) bytes = size;
  }
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  std::fprintf(stderr, "%.6f %llu %ld %d %llu\n", seconds,
               static_cast<unsigned long long>(bytes), usage.ru_maxrss, ok ? 1 : 0,
               static_cast<unsigned long long>(client.bytesFetched()));
  std::fclose(noInput);
  return ok ? 0 : 1;
}

}  // namespace
}  // namespace corvanth

int main(int argc, char** argv) { return corvanth::run(argc, argv); }
