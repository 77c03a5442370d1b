// MainArchive::repack: layout of the compact copy, progress, existing targets.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "archive/main_archive.h"
#include "support/archive_builder.h"
#include "support/fault_env.h"
#include "support/temp_dir.h"
#include "write_fixture.h"

namespace corvanth {
namespace {

using Reports = std::vector<std::pair<uint32_t, uint32_t>>;

// Keeps every (done, total) pair in call order, so a test can compare the whole progress sequence
// in one check.
struct RecordingSink : ProgressSink {
  void report(uint32_t done, uint32_t total) override { reports.emplace_back(done, total); }
  Reports reports;
};

// Reads the whole file through readFile and widens it to bytes, so offsets and le32 can index it
// directly.
std::vector<uint8_t> bytesOf(const std::string& path) {
  std::string s = readFile(path);
  return {s.begin(), s.end()};
}

// Copies n bytes starting at offset at; the caller must keep at + n within the vector.
std::string text(const std::vector<uint8_t>& bytes, size_t at, size_t n) {
  return std::string(bytes.begin() + static_cast<ptrdiff_t>(at),
                     bytes.begin() + static_cast<ptrdiff_t>(at + n));
}

class RepackTest : public testing::Test {
 protected:
  // Writes the fixture as the main archive and repacks it into target.
  bool repack(const FixtureArchive& fixture, const std::string& target, ProgressSink* sink = nullptr) {
    // The source is always written to sdata.vdt in the temporary directory, so each call replaces
    // the fixture of the previous one; EXPECT rather than ASSERT is used because the helper
    // returns a value.
    EXPECT_TRUE(writeFile(dir_.file("sdata.vdt"), buildArchive(fixture)));
    MainArchive archive;
    EXPECT_TRUE(archive.openFile(dir_.file("sdata.vdt")));
    return archive.repack(target, sink);
  }
  TempDir dir_;
};

TEST_F(RepackTest, CopiesFileEntriesInNameOrderBackToBack) {
  std::string mixed;
  // Bytes i * 13 + 1 wrap modulo 256 over 99 values, so the copied region is compared byte for
  // byte well beyond plain text.
  for (int i = 0; i < 99; ++i) mixed.push_back(static_cast<char>(i * 13 + 1));
  // Entries arrive out of name order, with differing flags and extra fields, and one of them,
  // "folder", is a directory; "A.txt" is expected back as "a.txt" in the table.
  FixtureArchive fixture = fixtureOf({{"b.txt", "bbbbbbb", 0x01, 500},
                          {"folder", "dir bytes"},
                          {"c.dat", mixed, 0x03, 60, 5},
                          {"A.txt", "aaa", 0xF1, 300}});
  // Non-zero reserved bytes in the source must not reach the copy, which is checked to hold 14
  // zero bytes at offset 16.
  fixture.reserved = "NOT ZERO HERE!";
  std::string target = dir_.file("tmpdata.vdt");
  ASSERT_TRUE(repack(fixture, target));

  std::vector<uint8_t> copy = bytesOf(target);
  // The 46-byte header begins with a 16-byte signature and those 14 zero bytes, followed by 32-bit
  // fields at offsets 30, 34, 38 and 42.
  EXPECT_EQ(text(copy, 0, 16), std::string("Keeper of Tomes", 16));
  EXPECT_EQ(text(copy, 16, 14), std::string(14, '\0'));
  EXPECT_EQ(le32(copy, 34), 0u);
  EXPECT_EQ(le32(copy, 38), 3u + 7);
  EXPECT_EQ(le32(copy, 42), 0x200u);
  // a.txt, b.txt, c.dat by unsigned bytes; the directory is not copied.
  EXPECT_EQ(text(copy, 46, 3 + 7 + 99), "aaa" "bbbbbbb" + mixed);
  // The table follows the header and the 109 content bytes directly: 46 + 3 + 7 + 99 = 155.
  uint32_t tableAt = 46 + 3 + 7 + 99;
  // The field at offset 30 holds the table offset counted from the start of content: 155 - 46 =
  // 109.
  EXPECT_EQ(le32(copy, 30), tableAt - 46);
  // The table has an 8-byte head whose first field is the packed length; the file must end exactly
  // after those packed bytes.
  uint32_t packed = le32(copy, tableAt);
  EXPECT_EQ(copy.size(), tableAt + 8 + packed);

  std::vector<ArchiveEntry> table = tableRecordsOf(copy);
  ASSERT_EQ(table.size(), 3u);
  struct Expected {
    const char* name;
    uint32_t size, position;
    uint8_t flags;
  };
  // Positions are running sums of earlier sizes (0, 3, 3 + 7 = 10); every copied entry carries
  // flags 0x01 whatever its source flags were, and its compressed size equals its stored size.
  const Expected expected[] = {{"a.txt", 3, 0, 0x01}, {"b.txt", 7, 3, 0x01}, {"c.dat", 99, 10, 0x01}};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_STREQ(table[i].name.text, expected[i].name);
    EXPECT_EQ(table[i].compressedSize, expected[i].size);
    EXPECT_EQ(table[i].storedSize, expected[i].size);
    EXPECT_EQ(table[i].realSize, expected[i].size + 1000);
    EXPECT_EQ(table[i].position, expected[i].position);
    EXPECT_EQ(table[i].flags, expected[i].flags);
  }
}

TEST_F(RepackTest, ReportsBytesOfContent) {
  RecordingSink sink;
  ASSERT_TRUE(repack(fixtureOf({{"c.txt", std::string(600, 'c')},
                                     {"a.txt", std::string(300, 'a')},
                                     {"b.txt", std::string(100, 'b')},
                                     {"dir", "xx"}}),
                     dir_.file("tmpdata.vdt"), &sink));
  // Reports are cumulative content bytes in name order, a(300), b(100), c(600), giving 300, 400,
  // then 1000 of 1000; the directory's 2 bytes are not counted, and no report of zero is made.
  EXPECT_EQ(sink.reports, (Reports{{300, 1000}, {400, 1000}, {1000, 1000}}));
}

// A leftover target is removed first, never written over or followed: a
// longer file leaves no stale tail, and a link leaves its target untouched.
TEST_F(RepackTest, ReplacesALeftoverTargetAndNeverFollowsALink) {
  FixtureArchive fixture = fixtureOf({{"a.txt", "alpha"}, {"b.txt", "beta"}});
  const std::string target = dir_.file("tmpdata.vdt");
  const std::string outside = dir_.file("outside.bin");
  const std::string tail(5000, 'T');
  // Three cases: the target is a plain file holding a long tail, a link to an existing file, or a
  // link to a missing file.
  struct Case { const char* what; bool link; bool dangling; };
  for (const Case& c : {Case{"longer file", false, false}, Case{"link", true, false},
                        Case{"dangling link", true, true}}) {
    SCOPED_TRACE(c.what);
    // Both paths are cleared each round, so no case inherits the file or link the previous case
    // left behind.
    std::remove(target.c_str());
    std::remove(outside.c_str());
    // The 5000-byte tail goes into the target itself for the plain case, into the link's
    // destination for a live link, and nowhere for a dangling link.
    if (!c.dangling) {
      ASSERT_TRUE(writeFile(c.link ? outside : target, tail));
    }
    if (c.link) {
      ASSERT_EQ(::symlink(outside.c_str(), target.c_str()), 0);
    }

    ASSERT_TRUE(repack(fixture, target));
    // The source archive must be unchanged by the repack.
    EXPECT_EQ(bytesOf(dir_.file("sdata.vdt")), buildArchive(fixture));
    // The target must now be a regular file, not a link.
    EXPECT_TRUE(Env::defaultEnv()->isLinkFree(target));
    // A live link's destination keeps its tail; in the other cases outside.bin must read as empty,
    // so the dangling link was not followed to create it.
    EXPECT_EQ(readFile(outside), c.link && !c.dangling ? tail : "");
    std::vector<uint8_t> copy = bytesOf(target);
    // Table start (the offset at 30 plus 46), plus the 8-byte head, plus the packed length gives
    // the expected file size.
    uint32_t end = le32(copy, 30) + 46 + 8 + le32(copy, le32(copy, 30) + 46);
    EXPECT_EQ(copy.size(), end);  // nothing after the table
    // Reopening the copy through ResourceArchive proves that the repacked file is readable, not
    // merely the right length.
    FileByteSource source;
    ResourceArchive reread;
    ASSERT_TRUE(source.openRead(target));
    ASSERT_TRUE(reread.open(&source));
    EXPECT_EQ(plainContents(&reread),
              (std::map<std::string, std::string>{{"a.txt", "alpha"}, {"b.txt", "beta"}}));
  }
}

TEST_F(RepackTest, RepackOfARepackedCopyIsIdentical) {
  ASSERT_TRUE(repack(fixtureOf({{"z.vrm", std::string(77, 'z'), 0x05},
                                     {"m.txt", std::string(40, 'm'), 0x03, -1, 3},
                                     {"dir", ""},
                                     {"a.txt", "a", 0x01, 900}})
                         .withVersion(0x100),
                     dir_.file("first.vdt")));
  MainArchive first;
  ASSERT_TRUE(first.openFile(dir_.file("first.vdt")));
  // Repacking the first copy must reproduce it byte for byte, so repack is deterministic and an
  // already compact archive is a fixed point.
  ASSERT_TRUE(first.repack(dir_.file("second.vdt")));
  EXPECT_EQ(bytesOf(dir_.file("first.vdt")), bytesOf(dir_.file("second.vdt")));
}

TEST_F(RepackTest, LargeCopySyncedAsItGrowsReadsBackAndAFailedSyncFailsIt) {
  // Over 16 MiB of content, so that a sync is asked for while entries are
  // still being written (whether it runs before the end is up to the thread).
  FixtureArchive fixture;
  std::map<std::string, std::string> expected;
  for (uint32_t i = 0; i < 4; ++i) {
    std::string name = std::string(1, static_cast<char>('a' + i)) + ".bin";
    // Four entries of 6 << 20 bytes (6 MiB each, 24 MiB in all) with alternating flags 0x01 and
    // 0x03.
    fixture.entries.push_back({name, patternBytes(6 << 20, i + 1),
                               static_cast<uint8_t>(i % 2 == 0 ? 0x01 : 0x03)});
    expected[name] = fixture.entries.back().content;
  }
  ASSERT_TRUE(writeFile(dir_.file("sdata.vdt"), buildArchive(fixture)));
  for (bool failSyncs : {false, true}) {
    SCOPED_TRACE(failSyncs ? "failing syncs" : "working syncs");
    FaultEnv env;
    MainArchive archive(&env);
    ASSERT_TRUE(archive.openFile(dir_.file("sdata.vdt")));
    // Sync failures are switched on only after openFile, so opening the archive is unaffected.
    env.failSyncs(failSyncs);
    // Separate target names keep the failing pass from touching the good copy made in the first
    // pass.
    std::string target = dir_.file(failSyncs ? "failed.vdt" : "tmpdata.vdt");
    EXPECT_EQ(archive.repack(target), !failSyncs);
    // A failed repack is judged by its return value alone.
    if (failSyncs) continue;
    EXPECT_GE(env.syncs(), 2u);  // before and after the header fields
    FileByteSource source;
    ResourceArchive copy;
    ASSERT_TRUE(source.openRead(target));
    ASSERT_TRUE(copy.open(&source));
    EXPECT_EQ(plainContents(&copy), expected);
  }
}

TEST_F(RepackTest, FailsWithoutAnOpenArchiveOrTarget) {
  MainArchive closed;
  EXPECT_FALSE(closed.repack(dir_.file("tmpdata.vdt")));
  // A target inside a directory that does not exist makes repack fail even though the archive is
  // open.
  EXPECT_FALSE(repack(fixtureOf({{"a.txt", "a"}}), dir_.file("no/such/dir/tmpdata.vdt")));
}

}  // namespace
}  // namespace corvanth
