// A package that rewrites the archive file, killed at random moments while
// it unpacks: the file is always the old archive or the new one, byte for
// byte, never one cut short.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <thread>

#include "support/killable_process.h"
#include "support/temp_dir.h"

namespace corvanth {
namespace {

// Builds the same layout as RecordStream in the stage test. It writes code 'f', a length byte of
// name size plus one, the name and its zero byte, and the content size as four bytes lowest first.
// Then come the content and an end record of 'e', length 1 and a zero. For "sdata.vdt" the length
// byte is 10.
std::string packageRewriting(const std::string& name, const std::string& content) {
  std::string s;
  s += 'f';
  s += static_cast<char>(name.size() + 1);
  s += name;
  s += '\0';
  for (int shift = 0; shift < 32; shift += 8) s += static_cast<char>(content.size() >> shift);
  s += content;
  s += std::string("e\1\0", 3);
  return s;
}

TEST(PackageKillTest, KilledWhileRewritingTheArchiveLeavesTheOldOrTheNewFile) {
  TempDir game;
  const std::string archive = game.file("sdata.vdt"), package = game.file("upd.cgz");
  const std::string oldBytes(4096, 'o');
  std::string newBytes(8 << 20, '\0');
  // The mixed pattern makes the 8 MiB content differ from the 4096 'o' bytes of the old archive in
  // both size and bytes.
  for (size_t i = 0; i < newBytes.size(); ++i) newBytes[i] = static_cast<char>(i * 131 + i / 4099);
  // Unframed: the gzip reader passes a plain record stream through.
  const std::string stream = packageRewriting("sdata.vdt", newBytes);

  // Each run restores the old archive and the package, then starts the writer in the game
  // directory. A negative delay lets it finish. Otherwise it is killed after the delay. Either way
  // the exit status from wait is returned.
  auto runOnce = [&](long killAfterMicros) {
    EXPECT_TRUE(writeFile(archive, oldBytes));
    EXPECT_TRUE(writeFile(package, stream));
    KillableProcess writer;
    EXPECT_TRUE(writer.start({CORVANTH_CRASH_UNPACK_WRITER, game.path(), "upd.cgz"}));
    if (killAfterMicros < 0) return writer.wait();
    std::this_thread::sleep_for(std::chrono::microseconds(killAfterMicros));
    writer.kill();
    return writer.wait();
  };

  auto start = std::chrono::steady_clock::now();
  // The uninterrupted run checks that the writer succeeds and measures how long a whole unpack
  // takes, which sets the range of kill delays.
  ASSERT_EQ(runOnce(-1), 0);
  auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                    std::chrono::steady_clock::now() - start)
                    .count();
  ASSERT_EQ(readFile(archive), newBytes);

  std::mt19937 random(20261212);
  // Delays reach 125% of the measured time, so some kills land before the rewrite and some after
  // the process has ended. A 40000 us unpack gives delays from 0 to 50000 us.
  std::uniform_int_distribution<long> delay(0, micros + micros / 4);
  int trials = 0, oldSeen = 0, newSeen = 0;
  auto budget = std::chrono::steady_clock::now() + std::chrono::seconds(12);
  // Stops after 40 trials or about 12 seconds, whichever comes first. The check after the loop
  // still asks for at least 5 trials.
  while (trials < 40 && std::chrono::steady_clock::now() < budget) {
    runOnce(delay(random));
    ++trials;
    std::string now = readFile(archive);
    if (now == oldBytes) {
      ++oldSeen;
    } else if (now == newBytes) {
      ++newSeen;
    } else {
      // Any other content is a partial archive; the loop stops at the first one.
      ADD_FAILURE() << "trial " << trials << ": sdata.vdt holds " << now.size()
                    << " bytes, neither the old file nor the new one";
      break;
    }
  }
  std::printf("package kill trials: %d (a whole unpack %ld us), old file %d, new file %d\n",
              trials, static_cast<long>(micros), oldSeen, newSeen);
  EXPECT_GE(trials, 5);
}

}  // namespace
}  // namespace corvanth
