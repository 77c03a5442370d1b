// The vdt subcommands on small archives built in the test.
#include <zlib.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "archive/archive_writer.h"
#include "archive/byte_source.h"
#include "archive/resource_archive.h"
#include "support/temp_dir.h"
#include "tools/vdt/vdt.h"
#include "vdt_call.h"

namespace corvanth {
namespace {

namespace fs = std::filesystem;
using tools_test::makeTree;
using tools_test::vdt;
using tools_test::VdtResult;

// Copies the string's characters one for one into a byte vector for ArchiveWriter.
std::vector<uint8_t> bytesOf(const std::string& s) { return {s.begin(), s.end()}; }

// Content long enough to reach past the first 20 blocks that every
// enciphering mode transforms.
std::string longContent(size_t n, char seed) {
  // Produces n characters from seed + (i*7)%61, since % binds tighter than +. For seed 'a' and i =
  // 10, 70 % 61 = 9 gives 'j'. Each character lies within 60 of seed.
  std::string s;
  for (size_t i = 0; i < n; ++i) s.push_back(static_cast<char>(seed + i * 7 % 61));
  return s;
}

// Plain content of every file entry, by name.
std::map<std::string, std::string> contentsOf(const std::string& path) {
  // Returns an empty map if the file does not open, is not an archive, or any entry fails to read.
  // A comparison with expected contents then fails as a whole instead of matching in part.
  // Directory entries are skipped through isFileEntryName.
  std::map<std::string, std::string> contents;
  FileByteSource file;
  ResourceArchive archive;
  if (!file.openRead(path) || !archive.open(&file)) return contents;
  for (ArchiveEntry e : archive.entries()) {
    if (!isFileEntryName(e.name.text)) continue;
    std::vector<uint8_t> data(e.compressedSize);
    std::string name = e.name.text;
    if (!archive.readEntryPlain(&e, data.data())) return {};
    contents[name] = std::string(data.begin(), data.end());
  }
  return contents;
}

// A version 2.0 archive with records exactly as given, for hostile cases
// that no writer would produce.
struct RawRecord {
  // One table record as rawArchive writes it, with sizes, position and flags taken unchecked from
  // the test.
  std::string name;
  uint32_t compressedSize, storedSize, position;
  uint8_t flags;
};
// Each record is written as its NUL-terminated name, three 32-bit fields, one flag byte and the
// position. u32 appends low byte first, so 0x200 becomes 00 02 00 00.
std::string rawArchive(const std::vector<RawRecord>& records, const std::string& data) {
  auto u32 = [](std::string* s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s->push_back(static_cast<char>(v >> (8 * i)));
  };
  std::string table;
  for (const RawRecord& r : records) {
    table += r.name;
    table.push_back('\0');
    u32(&table, r.compressedSize);
    u32(&table, r.storedSize);
    u32(&table, r.compressedSize);
    table.push_back(static_cast<char>(r.flags));
    u32(&table, r.position);
  }
  // compressBound gives the worst-case size. compress lowers packed to the real length, and resize
  // trims the buffer to it.
  uLongf packed = compressBound(table.size());
  std::string compressed(packed, '\0');
  compress(reinterpret_cast<Bytef*>(compressed.data()), &packed,
           reinterpret_cast<const Bytef*>(table.data()), table.size());
  compressed.resize(packed);
  // 15 text bytes plus 31 zeros make a 46-byte head, and the data starts right after it. The
  // 16-byte header replaces bytes 30 to 45, which are all padding zeros, so the text at 0 to 14 is
  // kept.
  std::string file("Keeper of Tomes", 15);
  file.append(31, '\0');
  file += data;
  std::string header;
  u32(&header, static_cast<uint32_t>(data.size()));
  u32(&header, 0);
  u32(&header, static_cast<uint32_t>(records.size() + 7));
  u32(&header, 0x200);
  file.replace(30, 16, header);
  // The compressed table's length and its unpacked length follow the data, and the compressed
  // table ends the file.
  u32(&file, static_cast<uint32_t>(packed));
  u32(&file, static_cast<uint32_t>(table.size()));
  return file + compressed;
}

// Every malformed command line must exit 2 and print a message on stderr. Examples are a missing
// operand, an unknown option, --legacy 0x200, --legacy together with --cipher, and a missing or
// zero --number. Every subcommand's --help must exit 0 and print its own usage line.
TEST(VdtTest, UsageErrorsExitTwoAndHelpExitsZero) {
  const std::vector<std::vector<std::string>> wrong = {
      {},
      {"frobnicate"},
      {"list"},
      {"list", "a.vdt", "--bogus"},
      {"stat", "a.vdt", "b.vdt"},
      {"extract", "a.vdt"},
      {"create", "out.vpt"},
      {"create", "out.vpt", "dir", "--legacy", "0x200"},
      {"create", "out.vpt", "dir", "--cipher", "strong"},
      {"create", "out.vpt", "dir", "--legacy", "0x101", "--cipher", "mixed"},
      {"diff", "old.vdt", "new.vdt"},
      {"pack", "dir"},
      {"pack", "dir", "-o", "upd.CGZ"},
      {"publish", "a.vpt", "--web", "w", "--ftp", "f"},
      {"publish", "a.vpt", "--number", "0", "--web", "w", "--ftp", "f"},
      {"extract", "a.vdt", "-C"},
  };
  for (const auto& args : wrong) {
    VdtResult r = vdt(args);
    // Only the first argument is streamed to identify the failing case, and an empty argument list
    // prints as (none).
    EXPECT_EQ(r.status, 2) << (args.empty() ? "(none)" : args[0]);
    EXPECT_FALSE(r.err.empty());
  }
  for (const char* command :
       {"list", "stat", "extract", "verify", "create", "diff", "repack", "pack", "publish"}) {
    VdtResult r = vdt({command, "--help"});
    EXPECT_EQ(r.status, 0) << command;
    EXPECT_NE(r.out.find(std::string("usage: vdt ") + command), std::string::npos);
  }
  EXPECT_EQ(vdt({"--help"}).status, 0);
}

// A missing path exits 1 and names the path in its message. A 100-byte file of 'x' is not an
// archive and exits 1 as well.
TEST(VdtTest, MissingOrForeignFilesFailWithOne) {
  TempDir dir;
  ASSERT_TRUE(writeFile(dir.file("text.vdt"), std::string(100, 'x')));
  for (const char* command : {"list", "stat", "verify", "repack"}) {
    VdtResult missing = vdt({command, dir.file("missing.vdt")});
    EXPECT_EQ(missing.status, 1) << command;
    EXPECT_NE(missing.err.find("missing.vdt"), std::string::npos);
    EXPECT_EQ(vdt({command, dir.file("text.vdt")}).status, 1) << command;
  }
  // Repack of a missing archive must not leave a file behind at that path.
  EXPECT_FALSE(fileExists(dir.file("missing.vdt")));  // repack creates nothing
}

// create, then list, verify and extract, over every form the tool writes.
struct FormCase {
  const char* name;
  std::vector<std::string> options;
  uint32_t version;
  // Compared against flags & 0x06, the bits this test reads as the entry's cipher: 0x02 for mixed
  // and 0x04 for light, per the cases below.
  uint8_t cipherOfBin;    // flags the entry data.bin is listed with
  uint8_t cipherOfModel;  // and model.VRM
};

// Lets gtest print a case by its name rather than as raw bytes.
void PrintTo(const FormCase& c, std::ostream* os) { *os << c.name; }

class VdtFormTest : public ::testing::TestWithParam<FormCase> {};

TEST_P(VdtFormTest, CreateListVerifyExtractRoundTrip) {
  const FormCase& c = GetParam();
  TempDir dir;
  const std::map<std::string, std::string> files = {
      {"data.bin", longContent(1000, 'a')},
      {"maps/Town.MAP", "town"},
      {"model.VRM", longContent(300, 'm')},
      {"empty.txt", ""},
  };
  // Source names keep their case on disk, so the list and extract checks below show how create
  // folds them.
  makeTree(dir.file("src"), files);
  std::vector<std::string> args = {"create", dir.file("out.vpt"), dir.file("src")};
  args.insert(args.end(), c.options.begin(), c.options.end());
  VdtResult created = vdt(args);
  ASSERT_EQ(created.status, 0) << created.err;

  VdtResult verify = vdt({"verify", dir.file("out.vpt")});
  EXPECT_EQ(verify.status, 0) << verify.out;

  VdtResult list = vdt({"list", dir.file("out.vpt"), "--json"});
  ASSERT_EQ(list.status, 0);
  // maps/Town.MAP and model.VRM appear in lower case, so create stores names folded to lower case.
  for (const char* name : {"\"data.bin\"", "\"maps/town.map\"", "\"model.vrm\"", "\"empty.txt\""}) {
    EXPECT_NE(list.out.find(name), std::string::npos) << name;
  }

  FileByteSource file;
  ResourceArchive archive;
  ASSERT_TRUE(file.openRead(dir.file("out.vpt")));
  ASSERT_TRUE(archive.open(&file));
  // Legacy forms carry the version given to --legacy, and all others carry 0x200.
  EXPECT_EQ(archive.version(), c.version);
  EXPECT_EQ(archive.entries().size(), 4u);
  EntryName key;
  ArchiveEntry entry;
  key.assign("data.bin");
  ASSERT_TRUE(archive.findEntry(key, &entry));
  // With byname, data.bin gets 0x02 and model.vrm gets 0x04, so the cipher is chosen per entry
  // from the name. Both legacy forms choose the same way.
  EXPECT_EQ(entry.flags & 0x06, c.cipherOfBin);
  key.assign("model.vrm");
  ASSERT_TRUE(archive.findEntry(key, &entry));
  EXPECT_EQ(entry.flags & 0x06, c.cipherOfModel);
  file.close();

  VdtResult extracted = vdt({"extract", dir.file("out.vpt"), "-C", dir.file("x")});
  ASSERT_EQ(extracted.status, 0) << extracted.err;
  EXPECT_EQ(readFile(dir.file("x/data.bin")), files.at("data.bin"));
  // Extract writes the stored lower-case name, not the source's maps/Town.MAP.
  EXPECT_EQ(readFile(dir.file("x/maps/town.map")), "town");
  EXPECT_EQ(readFile(dir.file("x/model.vrm")), files.at("model.VRM"));
  // A zero-length entry still produces a file.
  EXPECT_TRUE(fileExists(dir.file("x/empty.txt")));
}

// The name generator turns each case's name into the test's suffix, for example
// Forms/VdtFormTest.CreateListVerifyExtractRoundTrip/legacy101.
INSTANTIATE_TEST_SUITE_P(
    Forms, VdtFormTest,
    ::testing::Values(FormCase{"plain", {}, 0x200, 0, 0},
                      FormCase{"mixed", {"--cipher", "mixed"}, 0x200, 0x02, 0x02},
                      FormCase{"light", {"--cipher", "light"}, 0x200, 0x04, 0x04},
                      FormCase{"byName", {"--cipher", "byname"}, 0x200, 0x02, 0x04},
                      FormCase{"legacy100", {"--legacy", "0x100"}, 0x100, 0x02, 0x04},
                      FormCase{"legacy101", {"--legacy", "0x101"}, 0x101, 0x02, 0x04}),
    [](const ::testing::TestParamInfo<FormCase>& info) { return std::string(info.param.name); });

// README has no dot, and x.txt and X.TXT fold to the same stored name. Both trees are refused with
// exit 1, and the refused archive is not created.
TEST(VdtTest, CreateRefusesNamesWithoutDotAndCaseTwins) {
  TempDir dir;
  makeTree(dir.file("a"), {{"README", "x"}});
  makeTree(dir.file("b"), {{"x.txt", "1"}, {"X.TXT", "2"}});
  EXPECT_EQ(vdt({"create", dir.file("a.vpt"), dir.file("a")}).status, 1);
  EXPECT_EQ(vdt({"create", dir.file("b.vpt"), dir.file("b")}).status, 1);
  EXPECT_FALSE(fileExists(dir.file("a.vpt")));
}

// The compact archive has nothing unused and reports that repack is not needed. The copy padded
// with 400 zero bytes reports exactly those 400 as free, and with that the repack would be
// offered.
TEST(VdtTest, StatReportsWasteAndTheRepackDecision) {
  TempDir dir;
  ArchiveWriter writer;
  writer.addFile("a.txt", bytesOf(std::string(800, 'a')));
  std::vector<uint8_t> compact = writer.finish();
  ASSERT_TRUE(writeFile(dir.file("compact.vdt"), compact));
  // Unused bytes after the table: 400 of the file's size + 400.
  std::vector<uint8_t> holey = compact;
  holey.resize(compact.size() + 400, 0);
  ASSERT_TRUE(writeFile(dir.file("holey.vdt"), holey));

  VdtResult tight = vdt({"stat", dir.file("compact.vdt")});
  ASSERT_EQ(tight.status, 0);
  EXPECT_NE(tight.out.find("free bytes:  0\n"), std::string::npos) << tight.out;
  EXPECT_NE(tight.out.find("not needed"), std::string::npos);
  EXPECT_NE(tight.out.find("version:     0x200"), std::string::npos);

  VdtResult loose = vdt({"stat", dir.file("holey.vdt")});
  ASSERT_EQ(loose.status, 0);
  EXPECT_NE(loose.out.find("free bytes:  400\n"), std::string::npos) << loose.out;
  EXPECT_NE(loose.out.find("would be offered"), std::string::npos);
}

// Each broken archive must make verify exit 1 and print at least one fault line. The last case
// checks that a valid archive built the same way exits 0, so the faults come from the records and
// not from rawArchive itself.
TEST(VdtTest, VerifyFindsEachFault) {
  const std::string data(64, 'd');
  struct Case {
    const char* what;
    std::string file;
  };
  std::string cut = rawArchive({{"a.txt", 10, 10, 0, 0}}, data);
  // Removing the last 3 bytes shortens the compressed table, the end of the file.
  cut.resize(cut.size() - 3);
  std::string badSignature = rawArchive({{"a.txt", 10, 10, 0, 0}}, data);
  // Byte 3 lies inside the leading 15-byte text, so only that text differs from a valid file.
  badSignature[3] = 'X';
  // In overlap, a spans 0 to 20 and b spans 10 to 30. Past the end is 60 + 20 = 80 against 64 data
  // bytes. Unreadable sets flag 0x02 on 20 plain 'd' bytes that were never enciphered.
  const std::vector<Case> cases = {
      {"overlap", rawArchive({{"a.txt", 20, 20, 0, 0}, {"b.txt", 20, 20, 10, 0}}, data)},
      {"past the end", rawArchive({{"a.txt", 20, 20, 60, 0}}, data)},
      {"far past the end", rawArchive({{"a.txt", 20, 20, 0, 0}, {"b.txt", 8, 8, 999999999, 0}}, data)},
      {"unreadable", rawArchive({{"a.txt", 20, 20, 0, 0x02}}, data)},
      {"cut table", cut},
      {"signature", badSignature},
  };
  TempDir dir;
  for (const Case& c : cases) {
    ASSERT_TRUE(writeFile(dir.file("bad.vdt"), c.file));
    VdtResult r = vdt({"verify", dir.file("bad.vdt")});
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_NE(r.out.find("fault:"), std::string::npos) << c.what << ": " << r.out;
    // A position near a billion must be reported with this exact message.
    if (std::string(c.what) == "far past the end") {
      EXPECT_NE(r.out.find("runs past the end of the file"), std::string::npos) << r.out;
    }
  }
  // Two records laid end to end at 0 to 20 and 20 to 40 fit inside the 64 data bytes.
  ASSERT_TRUE(writeFile(dir.file("good.vdt"),
                        rawArchive({{"a.txt", 20, 20, 0, 0}, {"b.txt", 20, 20, 20, 0}}, data)));
  EXPECT_EQ(vdt({"verify", dir.file("good.vdt")}).status, 0);
}

// The backslash in maps\w1.txt becomes a subdirectory. ../escape.txt and /abs.txt are refused and
// make the exit status 1, yet the other entries are still extracted and nothing lands outside out.
TEST(VdtTest, ExtractMapsNamesSafelyUnderTheDirectory) {
  TempDir dir;
  ArchiveWriter writer;
  writer.addFile("maps\\w1.txt", bytesOf("w1"));
  writer.addFile("../escape.txt", bytesOf("no"));
  writer.addFile("/abs.txt", bytesOf("no"));
  writer.addFile("ok.txt", bytesOf("ok"));
  writer.addDirectory("maps");
  ASSERT_TRUE(writer.writeTo(dir.file("a.vdt")));

  VdtResult all = vdt({"extract", dir.file("a.vdt"), "-C", dir.file("out")});
  EXPECT_EQ(all.status, 1);  // two names refused
  EXPECT_NE(all.err.find("../escape.txt"), std::string::npos);
  EXPECT_EQ(readFile(dir.file("out/maps/w1.txt")), "w1");
  EXPECT_EQ(readFile(dir.file("out/ok.txt")), "ok");
  EXPECT_FALSE(fileExists(dir.file("escape.txt")));

  // A named entry is matched regardless of case, and only that entry is written. A name not in the
  // archive exits 1.
  VdtResult one = vdt({"extract", dir.file("a.vdt"), "OK.TXT", "-C", dir.file("one")});
  EXPECT_EQ(one.status, 0) << one.err;
  EXPECT_EQ(readFile(dir.file("one/ok.txt")), "ok");
  EXPECT_FALSE(fileExists(dir.file("one/maps")));
  EXPECT_EQ(vdt({"extract", dir.file("a.vdt"), "nope.txt", "-C", dir.file("one")}).status, 1);
}

// A link among the directories below -C is refused, since it may lead
// anywhere; a link at a file's own name is replaced by the file.
TEST(VdtTest, ExtractWritesNothingThroughALink) {
  // out/maps is a directory link to elsewhere, and out/ok.txt is a file link to kept.txt.
  TempDir dir;
  ArchiveWriter writer;
  writer.addFile("maps\\w1.txt", bytesOf("w1"));
  writer.addFile("ok.txt", bytesOf("ok"));
  ASSERT_TRUE(writer.writeTo(dir.file("a.vdt")));
  fs::create_directories(dir.file("out"));
  fs::create_directories(dir.file("elsewhere"));
  ASSERT_TRUE(writeFile(dir.file("kept.txt"), "untouched"));
  fs::create_directory_symlink(dir.file("elsewhere"), dir.file("out/maps"));
  fs::create_symlink(dir.file("kept.txt"), dir.file("out/ok.txt"));

  VdtResult r = vdt({"extract", dir.file("a.vdt"), "-C", dir.file("out")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("is a symbolic link"), std::string::npos) << r.err;
  // Nothing may be written into the linked directory's target, and the linked file's target must
  // keep its content.
  EXPECT_TRUE(filesIn(dir.file("elsewhere")).empty());
  EXPECT_EQ(readFile(dir.file("kept.txt")), "untouched");
  // The link at ok.txt's own place is replaced by a regular file holding the entry.
  EXPECT_FALSE(fs::is_symlink(dir.file("out/ok.txt")));
  EXPECT_EQ(readFile(dir.file("out/ok.txt")), "ok");
}

// The old archive is legacy 0x101. In the new one, same.txt has identical content but mixed cipher
// and counts as unchanged. dropped.txt exists only in the old archive and is reported on stderr.
TEST(VdtTest, DiffHoldsNewAndChangedEntriesOnlyInPlainForm) {
  TempDir dir;
  ArchiveWriter before(0x101);
  before.addFile("same.txt", bytesOf(longContent(500, 's')));
  before.addFile("changed.txt", bytesOf("old"));
  before.addFile("dropped.txt", bytesOf("gone"));
  ASSERT_TRUE(before.writeTo(dir.file("old.vdt")));
  ArchiveWriter after;
  after.addFile("same.txt", bytesOf(longContent(500, 's')), EntryCipherMode::mixed);
  after.addFile("changed.txt", bytesOf("new"), EntryCipherMode::light);
  after.addFile("added.txt", bytesOf("added"));
  ASSERT_TRUE(after.writeTo(dir.file("new.vdt")));

  VdtResult r = vdt({"diff", dir.file("old.vdt"), dir.file("new.vdt"), "-o", dir.file("p.vpt")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("1 new, 1 changed (1 unchanged)"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("1 entries of OLD"), std::string::npos);
  const std::map<std::string, std::string> expected = {{"added.txt", "added"},
                                                       {"changed.txt", "new"}};
  // The patch holds only the added and changed entries, compared by plain content.
  EXPECT_EQ(contentsOf(dir.file("p.vpt")), expected);
  VdtResult list = vdt({"list", dir.file("p.vpt"), "--json"});
  // No entry is listed with a mixed or light cipher, so the patch stores every entry plain even
  // where the new archive enciphered it.
  EXPECT_EQ(list.out.find("\"cipher\": \"mixed\""), std::string::npos);
  EXPECT_EQ(list.out.find("\"cipher\": \"light\""), std::string::npos);
}

// Twenty files of 100 to 803 bytes (100 + 37*19) are written to a legacy 0x101 archive, which is
// then doubled with zero padding.
TEST(VdtTest, RepackLeavesACompactArchiveWithTheSameContent) {
  TempDir dir;
  ArchiveWriter writer(0x101);
  for (int i = 0; i < 20; ++i) {
    writer.addFile("f" + std::to_string(i) + ".dat", bytesOf(longContent(100 + 37 * i, 'a')));
  }
  std::vector<uint8_t> bytes = writer.finish();
  bytes.resize(bytes.size() * 2, 0);  // half the file unused
  ASSERT_TRUE(writeFile(dir.file("s.vdt"), bytes));
  const auto before = contentsOf(dir.file("s.vdt"));
  ASSERT_EQ(before.size(), 20u);

  VdtResult r = vdt({"repack", dir.file("s.vdt")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(contentsOf(dir.file("s.vdt")), before);
  // bytes.size()/2 is the length that finish returned, so the repacked file must come out smaller
  // than the writer's own output, not merely lose the padding.
  EXPECT_LT(fs::file_size(dir.file("s.vdt")), bytes.size() / 2);
  // The .repack working file must be gone once repack succeeds.
  EXPECT_FALSE(fileExists(dir.file("s.vdt.repack")));
  VdtResult stat = vdt({"stat", dir.file("s.vdt")});
  EXPECT_NE(stat.out.find("free bytes:  0\n"), std::string::npos) << stat.out;
  // After repack the archive reports no free bytes and no enciphered entries.
  EXPECT_NE(stat.out.find("0 enciphered"), std::string::npos);
  EXPECT_EQ(vdt({"verify", dir.file("s.vdt")}).status, 0);
}

// The package's records, decompressed: code, name, and data of file records.
std::vector<std::string> packageRecords(const std::string& path) {
  // Decompresses the whole gzip stream into memory in 256-byte reads.
  gzFile gz = gzopen(path.c_str(), "rb");
  std::string stream;
  char buffer[256];
  int n;
  while ((n = gzread(gz, buffer, sizeof buffer)) > 0) stream.append(buffer, n);
  gzclose(gz);
  std::vector<std::string> records;
  size_t at = 0;
  // Each record holds a code byte, a one-byte name length and the name. An 'f' record adds a
  // 4-byte low-first size and that many data bytes. Parsing stops at the 'e' record or when fewer
  // than two bytes remain.
  while (at + 2 <= stream.size()) {
    char code = stream[at];
    size_t length = static_cast<uint8_t>(stream[at + 1]);
    std::string name = stream.substr(at + 2, length);
    at += 2 + length;
    // c_str() cuts the name at its first NUL, if it has one. A record with no data, such as the
    // end record, still ends in a space, which is why it reads as "e ".
    std::string record = std::string(1, code) + " " + name.c_str();
    if (code == 'f') {
      uint32_t size = 0;
      for (int i = 0; i < 4; ++i) {
        size |= static_cast<uint32_t>(static_cast<uint8_t>(stream[at + i])) << (8 * i);
      }
      record += " " + stream.substr(at + 4, size);
      at += 4 + size;
    }
    records.push_back(record);
    if (code == 'e') break;
  }
  return records;
}

// The maps tree, including its directory records, comes before maps-old.txt although '-' sorts
// before '/'. So records are ordered by path component, and each directory record comes before its
// contents.
TEST(VdtTest, PackWritesParentsFirstWithBackslashesAndAnEndRecord) {
  TempDir dir;
  makeTree(dir.file("tree"), {{"maps/town/w1.txt", "abc"}, {"maps-old.txt", "o"},
                              {"maps/a.txt", ""}, {"top.txt", "t"}});
  VdtResult r = vdt({"pack", dir.file("tree"), "-o", dir.file("upd.cgz")});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> expected = {
      "d maps", "f maps\\a.txt ", "d maps\\town", "f maps\\town\\w1.txt abc",
      "f maps-old.txt o", "f top.txt t", "e "};
  EXPECT_EQ(packageRecords(dir.file("upd.cgz")), expected);

  // Unpacking maps.cgz goes through a file called maps: no directory maps.
  EXPECT_EQ(vdt({"pack", dir.file("tree"), "-o", dir.file("maps.cgz")}).status, 1);
  EXPECT_FALSE(fileExists(dir.file("maps.cgz")));
}

// A name the client would refuse (a Windows device, at any depth) stops the
// pack before anything is written.
TEST(VdtTest, PackRefusesANameTheClientRefuses) {
  // Aux.txt is refused despite its mixed case and its place one directory down, and the error
  // names it.
  TempDir dir;
  makeTree(dir.file("devices"), {{"maps/Aux.txt", "a"}, {"top.txt", "t"}});
  VdtResult device = vdt({"pack", dir.file("devices"), "-o", dir.file("dev.cgz")});
  EXPECT_EQ(device.status, 1);
  EXPECT_NE(device.err.find("Aux.txt"), std::string::npos) << device.err;
  EXPECT_FALSE(fileExists(dir.file("dev.cgz")));
}

// A link left at the package's temporary name is removed, not written
// through.
TEST(VdtTest, PackWritesNothingThroughALinkAtItsTemporaryName) {
  // The stale upd.cgz.part is a link to elsewhere. The pack must still succeed, leave elsewhere
  // unchanged and produce a package with only top.txt and the end record.
  TempDir dir;
  makeTree(dir.file("tree"), {{"top.txt", "t"}});
  ASSERT_TRUE(writeFile(dir.file("elsewhere"), "untouched"));
  std::filesystem::create_symlink(dir.file("elsewhere"), dir.file("upd.cgz.part"));
  VdtResult r = vdt({"pack", dir.file("tree"), "-o", dir.file("upd.cgz")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readFile(dir.file("elsewhere")), "untouched");
  EXPECT_EQ(packageRecords(dir.file("upd.cgz")), (std::vector<std::string>{"f top.txt t", "e "}));
}

// patch2.txt ends without a newline, so publish must add one before appending, or "1 old.vpt" and
// "3 b.vpt" would run together. Both files are copied to ftp and each gets its own line under
// number 3.
TEST(VdtTest, PublishCopiesPatchesThenAppendsTheirLines) {
  TempDir dir;
  fs::create_directories(dir.file("web"));
  fs::create_directories(dir.file("ftp"));
  ASSERT_TRUE(writeFile(dir.file("web/patch2.txt"), "1 old.vpt"));  // no final newline
  ASSERT_TRUE(ArchiveWriter().writeTo(dir.file("ftp/old.vpt")));
  ASSERT_TRUE(ArchiveWriter().writeTo(dir.file("b.vpt")));
  ASSERT_NO_FATAL_FAILURE(makeTree(dir.file("pkg"), {{"x.txt", "ay"}}));
  ASSERT_EQ(vdt({"pack", dir.file("pkg"), "-o", dir.file("a.cgz")}).status, 0);
  ASSERT_TRUE(writeFile(dir.file("two words.txt"), "x"));
  const std::vector<std::string> where = {"--web", dir.file("web"), "--ftp", dir.file("ftp")};
  auto publish = [&](std::vector<std::string> args) {
    args.insert(args.begin(), "publish");
    args.insert(args.end(), where.begin(), where.end());
    return vdt(args);
  };

  VdtResult r = publish({dir.file("b.vpt"), dir.file("a.cgz"), "--number", "3"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readFile(dir.file("ftp/b.vpt")), readFile(dir.file("b.vpt")));
  EXPECT_EQ(readFile(dir.file("ftp/a.cgz")), readFile(dir.file("a.cgz")));
  EXPECT_EQ(readFile(dir.file("web/patch2.txt")), "1 old.vpt\n3 b.vpt\n3 a.cgz\n");

  // Numbers at or below the list's highest would never reach up-to-date clients.
  EXPECT_EQ(publish({dir.file("b.vpt"), "--number", "3"}).status, 1);
  // A file name with a space and a file that does not exist are refused as well.
  EXPECT_EQ(publish({dir.file("two words.txt"), "--number", "4"}).status, 1);
  EXPECT_EQ(publish({dir.file("missing.vpt"), "--number", "4"}).status, 1);
  // None of the three refused publishes changed the list.
  EXPECT_EQ(readFile(dir.file("web/patch2.txt")), "1 old.vpt\n3 b.vpt\n3 a.cgz\n");
}

}  // namespace
}  // namespace corvanth
