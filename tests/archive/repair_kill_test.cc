// A repair killed at random moments: the archive file is always the old
// (damaged) archive or the repaired one, and the next repair finishes it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "archive/archive_index.h"
#include "archive/archive_repair.h"
#include "archive/archive_verify.h"
#include "archive/byte_source.h"
#include "support/archive_builder.h"
#include "support/killable_process.h"
#include "support/temp_dir.h"

namespace corvanth {
namespace {

using Contents = std::map<std::string, std::string>;

// Returns an empty map when the file cannot be opened or parsed, so a missing or broken archive
// never equals repaired_, which holds 40 entries.
Contents contentsOf(const std::string& path) {
  FileByteSource file;
  ResourceArchive archive;
  if (!file.openRead(path) || !archive.open(&file)) return {};
  return plainContents(&archive);
}

class RepairKillTest : public ::testing::Test {
 protected:
  // Forty entries of 200000 bytes each, with every third using FLAG_MIXED_CIPHER; each entry's
  // content goes into the store under entryStorePath of its hash, and an index lists them all,
  // which gives the repair writer everything it needs.
  void SetUp() override {
    ArchiveBuilder builder(kVersion200);
    for (int i = 0; i < 40; ++i) {
      builder.add("e" + std::to_string(i) + ".dat", patternBytes(200000, i),
                  i % 3 == 0 ? FLAG_MIXED_CIPHER : FLAG_CARRIED);
    }
    image_ = builder.build();
    MemoryByteSource memory;
    memory.bytes = image_.file;
    ResourceArchive archive;
    ASSERT_TRUE(archive.open(&memory));
    std::vector<IndexEntry> all;
    ASSERT_TRUE(describeEntries(&archive, false, [&](const IndexEntry& e, const uint8_t* c) {
      all.push_back(e);
      const std::string path = dir_.file("store/" + entryStorePath(e.sha256));
      // Store paths can include subdirectories, which have to exist before writeFile.
      std::filesystem::create_directories(std::filesystem::path(path).parent_path());
      return writeFile(path, std::string(reinterpret_cast<const char*>(c), e.contentSize));
    }));
    ArchiveIndex index;
    index.putAll(all);
    ASSERT_TRUE(writeFile(dir_.file("index.bin"), index.serialize()));
    // The contents of the undamaged image are what every finished repair must produce.
    repaired_ = plainContents(&archive);
  }

  // Runs the repair writer on the archive, index and store; a negative delay lets it finish,
  // otherwise it is killed after that many microseconds, and the result of wait() is returned.
  int runWriter(long killAfterMicros) {
    KillableProcess writer;
    EXPECT_TRUE(writer.start({CORVANTH_CRASH_REPAIR_WRITER, dir_.file("sdata.vdt"),
                              dir_.file("index.bin"), dir_.file("store")}));
    if (killAfterMicros >= 0) {
      std::this_thread::sleep_for(std::chrono::microseconds(killAfterMicros));
      writer.kill();
    }
    return writer.wait();
  }

  // Kills repairs of the archive damage() leaves at random moments; after
  // each, the archive is the old or the repaired one and a whole repair
  // finishes it.
  void killAtRandom(const std::vector<uint8_t>& damaged, bool rebuilt) {
    const std::string path = dir_.file("sdata.vdt");
    // Removes the archive and any half-written file with kRebuildSuffix left by an earlier kill;
    // an empty damaged image leaves no archive at all.
    auto reset = [&] {
      std::filesystem::remove(path);
      std::filesystem::remove(path + kRebuildSuffix);
      if (!damaged.empty()) {
        ASSERT_TRUE(writeFile(path, damaged));
      }
    };
    reset();
    const Contents before = contentsOf(path);
    auto start = std::chrono::steady_clock::now();
    // An uninterrupted repair is timed first, to set the range of kill delays.
    ASSERT_EQ(runWriter(-1), 0);
    const long micros = static_cast<long>(std::chrono::duration_cast<std::chrono::microseconds>(
                                              std::chrono::steady_clock::now() - start)
                                              .count());
    ASSERT_EQ(contentsOf(path), repaired_);

    std::mt19937 random(20261213);
    // Delays span 0 to 125% of a whole repair (for 8000 us, 0 to 10000), so some trials let the
    // repair finish.
    std::uniform_int_distribution<long> delay(0, micros + micros / 4);
    int trials = 0, oldSeen = 0, newSeen = 0;
    const auto budget = std::chrono::steady_clock::now() + std::chrono::seconds(12);
    while (trials < 30 && std::chrono::steady_clock::now() < budget) {
      reset();
      runWriter(delay(random));
      ++trials;
      const Contents now = contentsOf(path);
      if (now == repaired_) {
        ++newSeen;
      } else if (rebuilt ? readFile(path) == std::string(damaged.begin(), damaged.end())
                         : now == before) {
        ++oldSeen;
      } else {
        ADD_FAILURE() << "trial " << trials << ": the archive is neither old nor repaired";
        break;
      }
      // After every kill, one whole repair must succeed and yield the repaired contents.
      ASSERT_EQ(runWriter(-1), 0) << "trial " << trials;
      ASSERT_EQ(contentsOf(path), repaired_) << "trial " << trials;
    }
    std::printf("repair kill trials: %d (a whole repair %ld us), old %d, repaired %d\n", trials,
                micros, oldSeen, newSeen);
    EXPECT_GE(trials, 5);
  }

  TempDir dir_;
  ArchiveImage image_;
  Contents repaired_;
};

TEST_F(RepairKillTest, KilledWhileMergingLeavesTheOldOrTheRepairedArchive) {
  std::vector<uint8_t> damaged = image_.file;
  for (size_t entry : {1, 7, 20, 33}) {
    // Region positions count from the end of the header, hence kHeaderSize; zeroing four entries'
    // stored bytes damages those entries only.
    const ArchiveImage::Region r = image_.regions[entry];
    std::fill(damaged.begin() + kHeaderSize + r.position,
              damaged.begin() + kHeaderSize + r.position + r.storedSize, 0);
  }
  killAtRandom(damaged, false);
}

TEST_F(RepairKillTest, KilledWhileRebuildingLeavesTheOldFileOrTheRebuiltOne) {
  std::vector<uint8_t> damaged = image_.file;
  damaged.resize(damaged.size() / 3);  // the table is gone
  killAtRandom(damaged, true);
}

}  // namespace
}  // namespace corvanth
