// Repair of an archive file to its index: every kind of damage repaired to
// the index's content exactly, only what differs fetched, a lying source
// refused, and a write that fails part-way left for the next repair.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "archive/archive_format.h"
#include "archive/archive_repair.h"
#include "archive/archive_verify.h"
#include "archive/byte_source.h"
#include "support/archive_builder.h"
#include "support/fault_env.h"
#include "support/temp_dir.h"

namespace corvanth {
namespace {

using Contents = std::map<std::string, std::string>;

// The entry store as a map from digest to content; records what it served.
class MapSource : public EntrySource {
 public:
  // Serves content looked up by digest and fails if it is unknown. With lie set, one bit of the
  // middle byte is flipped, so the bytes no longer match the entry's digest. Each served name is
  // recorded in fetch order.
  bool fetchEntry(const IndexEntry& entry, std::vector<uint8_t>* out) override {
    auto it = store.find(entry.sha256);
    if (it == store.end()) return false;
    out->assign(it->second.begin(), it->second.end());
    if (lie) (*out)[out->size() / 2] ^= 1;
    served.emplace_back(entry.name.text);
    return true;
  }

  // Keyed by digest, so entries with identical content share one stored copy.
  std::map<EntryDigest, std::string> store;
  std::vector<std::string> served;
  bool lie = false;
};

// Regions follow the order of the add calls, directory included: 0 a.txt, 1 b.dat, 2 c.vrm, 3
// maps, 4 d.txt.
ArchiveImage release() {
  return ArchiveBuilder(kVersion200)
      .add("a.txt", "hello, world")
      .add("b.dat", patternBytes(70000, 5), FLAG_CARRIED | FLAG_MIXED_CIPHER)
      .add("c.vrm", patternBytes(4000, 6), FLAG_LIGHT_CIPHER)
      .addDirectory("maps")
      .add("d.txt", patternBytes(3000, 7))
      .build();
}

Contents contentsOf(const std::string& path) {
  FileByteSource file;
  ResourceArchive archive;
  // A file that cannot be opened yields a one-entry map that no real contents equal, so the
  // comparison fails visibly.
  if (!file.openRead(path) || !archive.open(&file)) return {{"<unopenable>", ""}};
  return plainContents(&archive);
}

class ArchiveRepairTest : public ::testing::Test {
 protected:
  // The index and the store are both built from the intact release, so every indexed entry can be
  // fetched. expected_ is what any repaired file must contain.
  void SetUp() override {
    ArchiveImage image = release();
    MemoryByteSource memory;
    memory.bytes = image.file;
    ResourceArchive archive;
    ASSERT_TRUE(archive.open(&memory));
    std::vector<IndexEntry> all;
    ASSERT_TRUE(describeEntries(&archive, false, [&](const IndexEntry& e, const uint8_t* c) {
      all.push_back(e);
      source_.store[e.sha256].assign(reinterpret_cast<const char*>(c), e.contentSize);
      return true;
    }));
    index_.putAll(all);
    expected_ = plainContents(&archive);
    path_ = dir_.file("sdata.vdt");
  }

  bool repair(RepairReport* report, Env* env = Env::defaultEnv()) {
    RepairRequest request;
    request.env = env;
    request.path = path_;
    request.index = &index_;
    request.source = &source_;
    return repairArchive(request, report);
  }

  TempDir dir_;
  std::string path_;
  ArchiveIndex index_;
  MapSource source_;
  Contents expected_;
};

struct DamageCase {
  const char* what;
  // Writes the damaged archive (or none) at path.
  void (*damage)(const std::string& path);
  // Names in the order they are fetched. When rebuilt is set, the count is checked instead.
  std::vector<std::string> fetched;  // empty with rebuilt: every entry
  bool rebuilt;
};

void zeroRegion(ArchiveImage* image, size_t entry) {
  const ArchiveImage::Region r = image->regions[entry];
  std::fill(image->file.begin() + kHeaderSize + r.position,
            image->file.begin() + kHeaderSize + r.position + r.storedSize, 0);
}

const DamageCase kDamage[] = {
    {"zeroed enciphered entry",
     [](const std::string& path) {
       ArchiveImage image = release();
       zeroRegion(&image, 1);
       writeFile(path, image.file);
     },
     {"b.dat"}, false},
    {"flipped byte",
     [](const std::string& path) {
       ArchiveImage image = release();
       // Region 4 is d.txt, and the flipped byte lies 1234 bytes into its 3000 bytes.
       image.file[kHeaderSize + image.regions[4].position + 1234] ^= 0x80;
       writeFile(path, image.file);
     },
     {"d.txt"}, false},
    {"entry cut short in its record",
     [](const std::string& path) {
       ArchiveImage image = release();
       // Shrinks a.txt's recorded sizes to 5 of its 12 bytes and reseals, so the archive opens and
       // only a.txt must be fetched again.
       image.setRecord32(0, kV2FieldCompressedSize, 5);
       image.setRecord32(0, kV2FieldStoredSize, 5);
       image.reseal();
       writeFile(path, image.file);
     },
     {"a.txt"}, false},
    {"missing entry and an entry the index lacks",
     [](const std::string& path) {
       // c.vrm is missing and stray.txt is extra. Only c.vrm is fetched, and since the contents
       // must then equal expected_, the stray entry is gone.
       writeFile(path, ArchiveBuilder(kVersion200)
                           .add("a.txt", "hello, world")
                           .add("b.dat", patternBytes(70000, 5), FLAG_CARRIED | FLAG_MIXED_CIPHER)
                           .add("stray.txt", "not published")
                           .addDirectory("maps")
                           .add("d.txt", patternBytes(3000, 7))
                           .build()
                           .file);
     },
     {"c.vrm"}, false},
    {"deleted archive", [](const std::string&) {}, {}, true},
    {"file cut short",
     [](const std::string& path) {
       ArchiveImage image = release();
       image.file.resize(image.file.size() - 20);
       writeFile(path, image.file);
     },
     {}, true},
    {"table gone",
     [](const std::string& path) {
       ArchiveImage image = release();
       std::fill(image.file.begin() + image.tableOffset(), image.file.end(), 0);
       writeFile(path, image.file);
     },
     {}, true},
};

TEST_F(ArchiveRepairTest, RepairsEveryDamageToTheIndexContentExactly) {
  for (const DamageCase& c : kDamage) {
    std::filesystem::remove(path_);
    source_.served.clear();
    c.damage(path_);
    RepairReport report;
    ASSERT_TRUE(repair(&report)) << c.what;
    EXPECT_EQ(report.rebuilt, c.rebuilt) << c.what;
    EXPECT_EQ(contentsOf(path_), expected_) << c.what;
    if (!c.rebuilt) {
      std::vector<std::string> fetched = source_.served;
      EXPECT_EQ(fetched, c.fetched) << c.what;
    } else {
      // A rebuild fetches as many entries as the index lists.
      EXPECT_EQ(source_.served.size(), index_.entries.size()) << c.what;
    }
    // No rebuild file is left beside the archive after success.
    EXPECT_FALSE(fileExists(path_ + kRebuildSuffix)) << c.what;
    // The repaired archive verifies clean: a second repair writes nothing.
    source_.served.clear();
    ASSERT_TRUE(repair(&report)) << c.what;
    EXPECT_TRUE(report.wasClean) << c.what;
    EXPECT_TRUE(source_.served.empty()) << c.what;
  }
}

TEST_F(ArchiveRepairTest, ContentThatDiffersFromTheIndexIsNeverMerged) {
  ArchiveImage image = release();
  zeroRegion(&image, 4);
  writeFile(path_, image.file);
  // d.txt is zeroed and the source returns altered bytes for it. Repair must fail on that fetch,
  // name d.txt, and leave the file byte for byte as it was.
  source_.lie = true;
  RepairReport report;
  EXPECT_FALSE(repair(&report));
  EXPECT_EQ(report.failure, RepairReport::Failure::fetch);
  EXPECT_EQ(report.failedEntry, "d.txt");
  EXPECT_EQ(readFile(path_), image.str());
}

// A write that fails anywhere leaves an archive the next repair completes.
TEST_F(ArchiveRepairTest, AFailedWriteIsFinishedByTheNextRepair) {
  for (bool rebuild : {false, true}) {
    // Makes the k-th write fail short, for k = 1, 2, … until a repair runs to the end without
    // reaching write k, so every point of failure is tried.
    for (uint64_t k = 1;; ++k) {
      ArchiveImage image = release();
      zeroRegion(&image, 1);
      zeroRegion(&image, 4);
      // Forty bytes is too little to open, which forces a rebuild.
      if (rebuild) image.file.resize(40);
      writeFile(path_, image.file);
      FaultEnv env;
      env.failWrite(k, WriteFault::shortWrite);
      RepairReport report;
      const bool done = repair(&report, &env);
      if (!env.faultHit()) {
        ASSERT_TRUE(done);
        break;
      }
      ASSERT_FALSE(done) << k;
      const Contents left = contentsOf(path_);
      if (!rebuild) {
        // The old archive or the repaired one, entry by entry.
        for (const auto& [name, content] : left) {
          // The names left must all be published ones. Only the names are checked here.
          EXPECT_TRUE(expected_.count(name)) << k << " " << name;
        }
      } else {
        // A rebuild that fails leaves the original file untouched.
        EXPECT_EQ(readFile(path_), image.str()) << k;
      }
      // The next repair, now without faults, finishes the job.
      ASSERT_TRUE(repair(&report)) << k;
      EXPECT_EQ(contentsOf(path_), expected_) << k;
    }
  }
}

}  // namespace
}  // namespace corvanth
