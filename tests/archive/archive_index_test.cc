// The archive index: its file form against hostile bytes, and the
// verification of archives against it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "archive/archive_format.h"
#include "archive/archive_index.h"
#include "archive/archive_verify.h"
#include "archive/coding.h"
#include "support/archive_builder.h"
#include "trust/crypto.h"

namespace corvanth {
namespace {

// Builds the index entry for one piece of content. contentSize and sha256 come from the bytes
// themselves, while flags and realSize are stored as given and never checked against the content
// (for example, "hello" is described with a realSize of 10).
IndexEntry describe(const std::string& name, const std::string& content, uint8_t flags,
                    uint32_t realSize) {
  IndexEntry e;
  e.name.assign(name.c_str());
  e.flags = flags;
  e.contentSize = static_cast<uint32_t>(content.size());
  e.realSize = realSize;
  e.sha256 = trust::sha256(content.data(), content.size());
  return e;
}

// The entries are handed over with "maps\\b.dat" before "data", which is not key order, so the
// round trip below shows that the index itself puts entries in order. "data" has empty content and
// a zero realSize.
ArchiveIndex sampleIndex() {
  ArchiveIndex index;
  index.putAll({describe("a.txt", "hello", FLAG_CARRIED, 10),
                describe("maps\\b.dat", patternBytes(3000), 0, 6000),
                describe("data", "", 0, 0)});
  return index;
}

TEST(ArchiveIndex, RoundTripKeepsEveryFieldInKeyOrder) {
  ArchiveIndex index = sampleIndex();
  // Serializes the index to raw bytes and parses them into a fresh index. On failure, parse fills
  // why with the reason, which the assertion prints.
  std::string bytes = index.serialize();
  ArchiveIndex read;
  std::string why;
  ASSERT_TRUE(read.parse(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &why))
      << why;
  ASSERT_EQ(read.entries.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(read.entries[i].name, index.entries[i].name);
    EXPECT_EQ(read.entries[i].flags, index.entries[i].flags);
    EXPECT_EQ(read.entries[i].contentSize, index.entries[i].contentSize);
    EXPECT_EQ(read.entries[i].realSize, index.entries[i].realSize);
    EXPECT_EQ(read.entries[i].sha256, index.entries[i].sha256);
    if (i > 0) {
      // Each name is strictly greater than the one before it, so parsed entries are in ascending
      // key order with no duplicates.
      EXPECT_TRUE(read.entries[i - 1].name < read.entries[i].name);
    }
  }
  // The upper-case spelling finds the entry stored as "maps\\b.dat", so lookup ignores case. A
  // stored name with an upper-case byte is still refused by parse, as the malformed cases show.
  EntryName key;
  key.assign("MAPS\\B.DAT");
  ASSERT_NE(read.find(key), nullptr);
  EXPECT_EQ(read.find(key)->contentSize, 3000u);
}

// "A.TXT" and "a.txt" are the same key, so both replace the sample's a.txt and the later one
// (realSize 2) is kept. "new.txt" is added, giving 3 + 1 = 4 entries.
TEST(ArchiveIndex, PutAllReplacesByNameAndTheLastWins) {
  ArchiveIndex index = sampleIndex();
  index.putAll({describe("A.TXT", "one", 0, 1), describe("a.txt", "two", 0, 2),
                describe("new.txt", "n", 0, 1)});
  ASSERT_EQ(index.entries.size(), 4u);
  EntryName key;
  key.assign("a.txt");
  ASSERT_NE(index.find(key), nullptr);
  EXPECT_EQ(index.find(key)->realSize, 2u);
}

// A digest starting with byte 0xAB goes under the directory "ab/", followed by all 64 lower-case
// hex digits, so the path is 3 + 64 = 67 characters and ends with the hex of the last byte.
TEST(ArchiveIndex, StorePathSplitsByTheFirstTwoDigits) {
  EntryDigest d{};
  d[0] = 0xAB;
  d[31] = 0x01;
  const std::string path = entryStorePath(d);
  EXPECT_EQ(path.substr(0, 3), "ab/");
  EXPECT_EQ(path.size(), 3u + 64u);
  EXPECT_EQ(path.substr(3), digestHex(d));
  EXPECT_EQ(path.substr(path.size() - 2), "01");
}

// Hostile files: each edit of a good index must be refused, never read past.
TEST(ArchiveIndex, RefusesMalformedFiles) {
  const std::string good = sampleIndex().serialize();
  const size_t firstRecord = kIndexHeaderSize;
  struct Case {
    const char* what;
    std::string bytes;
  };
  // Copies the good bytes with a single byte replaced, so each case damages exactly one thing.
  auto edited = [&](size_t at, char value) {
    std::string s = good;
    s[at] = value;
    return s;
  };
  // Overwrites the 32-bit record count, which sits 4 bytes after the magic. A count of 4 claims
  // one record more than the 3 present, and 0xFFFFFFFF must be refused by checking against the
  // bytes, not by trusting the count.
  auto withCount = [&](uint32_t count) {
    std::string s = good;
    uint8_t field[4];
    encodeFixed32(field, count);
    std::memcpy(&s[kIndexMagicSize + 4], field, 4);
    return s;
  };
  // serialize writes records in the order of the entries vector, so swapping the first two gives
  // well-formed records in the wrong order.
  std::string reordered = sampleIndex().serialize();
  {
    // The same records with the first two swapped.
    ArchiveIndex index = sampleIndex();
    std::swap(index.entries[0], index.entries[1]);
    reordered = index.serialize();
  }
  // At firstRecord is the first record's name-length byte, and at firstRecord + 1 the first byte
  // of its name.
  const Case cases[] = {
      {"empty", ""},
      {"header only, cut", good.substr(0, kIndexHeaderSize - 1)},
      {"other magic", edited(0, 'C')},
      {"unknown format", edited(kIndexMagicSize, 2)},
      {"count beyond the bytes", withCount(0xFFFFFFFFu)},
      {"one record too many", withCount(4)},
      {"name length zero", edited(firstRecord, 0)},
      {"name length past the end", edited(firstRecord, static_cast<char>(250))},
      {"upper-case name", edited(firstRecord + 1, 'Q')},
      {"cut in the last record", good.substr(0, good.size() - 1)},
      {"a byte after the last record", good + "x"},
      {"out of order", reordered},
  };
  for (const Case& c : cases) {
    ArchiveIndex index;
    std::string why;
    EXPECT_FALSE(index.parse(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(),
                             &why))
        << c.what;
    // Every refusal must also say why.
    EXPECT_FALSE(why.empty()) << c.what;
  }
}

// An archive with plain, enciphered and directory entries, and its index
// computed from the contents alone.
struct VerifyFixture {
  // The archive uses ciphers, but the index describes the plain content only. As
  // DescribesEntriesAsTheIndexDoes confirms, describeEntries gives a.txt FLAG_CARRIED, leaves out
  // both cipher flags, and records each realSize as twice the content size here (5 → 10, 70000 →
  // 140000, 999 → 1998).
  ArchiveImage image;
  ArchiveIndex index;
  MemoryByteSource source;
  ResourceArchive archive;

  VerifyFixture() {
    const std::string big = patternBytes(70000, 7);
    image = ArchiveBuilder(kVersion200)
                .add("a.txt", "hello")
                .add("b.dat", big, FLAG_CARRIED | FLAG_MIXED_CIPHER)
                .add("c.vrm", patternBytes(999, 3), FLAG_LIGHT_CIPHER)
                .addDirectory("data")
                .build();
    index.putAll({describe("a.txt", "hello", FLAG_CARRIED, 10),
                  describe("b.dat", big, FLAG_CARRIED, 140000),
                  describe("c.vrm", patternBytes(999, 3), 0, 1998), describe("data", "", 0, 0)});
  }
  // Copies the image into the source on every run, so damage done to image or index beforehand is
  // what gets verified. Even a damaged archive must still open.
  VerifyFindings run() {
    source.bytes = image.file;
    EXPECT_TRUE(archive.open(&source));
    return verifyArchive(&archive, index, nullptr);
  }
};

TEST(ArchiveVerify, AnIntactArchiveMatchesWhateverItsCipher) {
  VerifyFixture f;
  VerifyFindings findings = f.run();
  EXPECT_TRUE(findings.clean());
  // Four entries are checked, counting the directory "data".
  EXPECT_EQ(findings.entriesChecked, 4u);
}

TEST(ArchiveVerify, FindsEveryKindOfDifference) {
  struct Case {
    const char* what;
    void (*damage)(VerifyFixture*);
    std::vector<std::string> differing;
    std::vector<std::string> unlisted;
  };
  const Case cases[] = {
      {"a flipped byte in enciphered data",
       [](VerifyFixture* f) {
         // Region 1 is b.dat. Region positions count from the end of the header, hence kHeaderSize
         // is added. This flips one bit 500 bytes into the enciphered data.
         f->image.file[kHeaderSize + f->image.regions[1].position + 500] ^= 0x40;
       },
       {"b.dat"}, {}},
      {"zeroed data",
       [](VerifyFixture* f) {
         for (uint32_t i = 0; i < f->image.regions[0].storedSize; ++i) {
           f->image.file[kHeaderSize + f->image.regions[0].position + i] = 0;
         }
       },
       {"a.txt"}, {}},
      {"an entry the index lacks",
       [](VerifyFixture* f) {
         EntryName key;
         key.assign("a.txt");
         // find returns a pointer into entries, so subtracting data() gives the position to erase.
         // a.txt then appears in the archive but not in the index.
         f->index.entries.erase(f->index.entries.begin() + (f->index.find(key) - f->index.entries.data()));
       },
       {}, {"a.txt"}},
      {"an indexed entry the archive lacks",
       [](VerifyFixture* f) { f->index.putAll({describe("z.txt", "zz", 0, 4)}); },
       {"z.txt"}, {}},
      {"a different real size",
       [](VerifyFixture* f) {
         // Record 2 is c.vrm, whose real size becomes 7. The archive is then resealed, because run
         // expects it to open.
         f->image.setRecord32(2, kV2FieldRealSize, 7);
         f->image.reseal();
       },
       {"c.vrm"}, {}},
      {"a record pointing past the end",
       [](VerifyFixture* f) {
         // A position far past the file's end is reported as a difference for a.txt, and
         // verification does not fail outright.
         f->image.setRecord32(0, kFieldPosition, 0x7FFFFFF0u);
         f->image.reseal();
       },
       {"a.txt"}, {}},
  };
  for (const Case& c : cases) {
    VerifyFixture f;
    c.damage(&f);
    VerifyFindings findings = f.run();
    EXPECT_EQ(findings.differing, c.differing) << c.what;
    EXPECT_EQ(findings.unlisted, c.unlisted) << c.what;
  }
}

TEST(ArchiveVerify, DescribesEntriesAsTheIndexDoes) {
  VerifyFixture f;
  f.source.bytes = f.image.file;
  ASSERT_TRUE(f.archive.open(&f.source));
  ArchiveIndex described;
  std::vector<IndexEntry> all;
  // With false, directories are included as well. The callback receives each entry and a pointer
  // to its content, and returns true to go on.
  ASSERT_TRUE(describeEntries(&f.archive, false, [&](const IndexEntry& e, const uint8_t*) {
    all.push_back(e);
    return true;
  }));
  described.putAll(all);
  EXPECT_EQ(described.serialize(), f.index.serialize());
  size_t files = 0;
  // With true, the directory is skipped and only the 3 files are visited. ++files is nonzero each
  // time, so the walk continues.
  describeEntries(&f.archive, true, [&](const IndexEntry&, const uint8_t*) { return ++files; });
  EXPECT_EQ(files, 3u);
}

}  // namespace
}  // namespace corvanth
