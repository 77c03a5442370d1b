// The package stage: gzip stage, record stage, their statuses, boxes, traces
// and the files they leave on disk.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "client/dialog_control.h"
#include "client/patch_client.h"
#include "package/gzip_stage.h"
#include "package/package_unpacker.h"
#include "session/package_display.h"
#include "platform/trace.h"
#include "support/recording_dialog_host.h"
#include "support/temp_dir.h"
#include "support/trace_capture.h"

namespace corvanth {

// Builds a package's record stream.
class RecordStream {
 public:
  // A directory record is only the code and the framed name; no size or content follows.
  RecordStream& directory(const std::string& name) { return record('d', name); }
  RecordStream& file(const std::string& name, const std::string& content) {
    record('f', name);
    uint32_t size = static_cast<uint32_t>(content.size());
    // The size goes out lowest byte first, so content "abc" is written as 03 00 00 00 followed by
    // "abc".
    for (int shift = 0; shift < 32; shift += 8) bytes_ += static_cast<char>(size >> shift);
    bytes_ += content;
    return *this;
  }
  // The empty name makes the length byte 1, with only the zero byte after it.
  RecordStream& end() { return record('e', ""); }
  // A record with the name and its zero byte, counted in the length byte.
  RecordStream& record(char code, const std::string& name) {
    bytes_ += code;
    // The cast keeps only the low byte, so the count is right for names shorter than 255 bytes.
    // Wrong lengths are written with raw instead.
    bytes_ += static_cast<char>(name.size() + 1);
    bytes_ += name;
    bytes_ += '\0';
    return *this;
  }
  // Appends bytes with no framing; the damaged-stream cases use it for cut or malformed records.
  RecordStream& raw(const std::string& bytes) {
    bytes_ += bytes;
    return *this;
  }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

namespace {

// The stream of the package "upd.cgz" used throughout.
std::string updStream() {
  // The status and trace lists below are written against exactly these records: folder maps, then
  // maps\w1.txt holding "abc", then the end record.
  return RecordStream().directory("maps").file("maps\\w1.txt", "abc").end().bytes();
}

// raw with gzip framing.
std::string gzipped(const std::string& raw) {
  // windowBits 15 + 16 makes zlib write a gzip header and trailer instead of a zlib wrapper.
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY),
            Z_OK);
  // deflateBound plus 32 spare bytes gives one Z_FINISH call room for the whole stream and its
  // gzip framing. That is why a single deflate call is expected to return Z_STREAM_END.
  std::string out(deflateBound(&z, raw.size()) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.data()));
  z.avail_in = static_cast<uInt>(raw.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// The gzip trailer holds the check value of the data, then its length.
std::string withDamagedCheckValue(std::string gz) {
  // The trailer's last eight bytes are a four-byte CRC-32 and a four-byte length. Flipping bits in
  // the first CRC byte leaves the data decompressible, so the mismatch shows only at the end.
  gz[gz.size() - 8] = static_cast<char>(gz[gz.size() - 8] ^ 0x5a);
  return gz;
}

bool isDirectory(const std::string& path) { return std::filesystem::is_directory(path); }

}  // namespace

// The session names the patch before it unpacks it; tests do the same.
// Works in a fresh game directory with a recording dialog and captured traces.
class PackageStageTest : public ::testing::Test {
 protected:
  // Members are built in declaration order. dir_ exists before gameDir_ moves into it, and host_
  // exists before client_ binds to it. The recording is then cleared so each test sees only its
  // own calls.
  PackageStageTest() : gameDir_(dir_.path()), client_(Env::defaultEnv(), Language::usEnglish) {
    client_.bindControls(&host_);
    host_.clear();
  }

  // The name is set first because unpackPackage does nothing for a package that is not the current
  // patch.
  bool unpack(const char* name, bool deleteAfter) {
    client_.setCurrentPatchName(name);
    return client_.unpackPackage(name, deleteAfter);
  }

  std::vector<std::string> statuses() const { return host_.textsOf(kStatusLine); }
  std::vector<std::string> traces() const { return trace_.texts(); }
  void expectOneBox(const std::string& text, const std::string& caption) const {
    auto boxes = host_.boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, text);
    EXPECT_EQ(boxes[0].caption, caption);
    // The recorded answer 0 is the OK button, per the inline note.
    EXPECT_EQ(boxes[0].value, 0);  // OK button
  }
  bool hasTrace(const std::string& line) const {
    for (const std::string& t : traces()) {
      if (t == line) return true;
    }
    return false;
  }

  TempDir dir_;
  ScopedCurrentDir gameDir_;
  RecordingDialogHost host_;
  PatchClient client_;
  TraceCapture trace_;
};

TEST_F(PackageStageTest, NamesThatAreNotPackagesPassThroughUntouched) {
  // None of these names has exactly "cgz" after its first dot. unpackPackage therefore reports
  // success without reading, deleting or writing anything, and with no dialog or trace call.
  for (const char* name : {"notes.txt", "data.CGZ", "a.b.cgz", "cgz", "upd.cgz.bak"}) {
    ASSERT_TRUE(writeFile(name, updStream()));
    ASSERT_TRUE(writeFile("a", "keep"));
    EXPECT_TRUE(unpack(name, true)) << name;
    EXPECT_EQ(readFile(name), updStream()) << name;
    EXPECT_EQ(readFile("a"), "keep") << name;
  }
  EXPECT_FALSE(fileExists("maps"));
  EXPECT_TRUE(host_.calls().empty());
  EXPECT_TRUE(traces().empty());
}

TEST_F(PackageStageTest, UnpacksUpdWithItsStatusesAndTraces) {
  ASSERT_TRUE(writeFile("upd.cgz", gzipped(updStream())));
  EXPECT_TRUE(unpack("upd.cgz", true));

  EXPECT_TRUE(isDirectory("maps"));
  EXPECT_EQ(readFile("maps/w1.txt"), "abc");
  EXPECT_FALSE(fileExists("upd.cgz"));
  EXPECT_FALSE(fileExists("upd"));
  // Two statuses belong to the stages, decompressing into the intermediate and unpacking it. Then
  // there is one status per record, in record order. The trace names the intermediate "upd", which
  // deleteAfter removes at the end.
  EXPECT_EQ(statuses(), (std::vector<std::string>{
                            "Decompressing upd.cgz.", "Unpacking the files of upd.cgz.",
                            "Creating folder maps.", "Writing maps\\w1.txt."}));
  EXPECT_EQ(traces(), (std::vector<std::string>{"unzip upd.cgz -> upd", "Unpack upd",
                                                "mkdir maps", "mkfile maps\\w1.txt"}));
  EXPECT_TRUE(host_.boxes().empty());
}

TEST_F(PackageStageTest, UncompressedStreamUnpacksLikeACompressedOne) {
  // The record stream is written without gzip framing. The reader passes it through, so the result
  // matches the compressed case.
  ASSERT_TRUE(writeFile("upd.cgz", updStream()));
  EXPECT_TRUE(unpack("upd.cgz", true));
  EXPECT_EQ(readFile("maps/w1.txt"), "abc");
  EXPECT_FALSE(fileExists("upd.cgz"));
  EXPECT_TRUE(host_.boxes().empty());
}

TEST_F(PackageStageTest, ReplacesAReadOnlyFileAndKeepsExistingDirectories) {
  std::filesystem::create_directory("maps");
  ASSERT_TRUE(writeFile("maps/w1.txt", "old content"));
  ::chmod("maps/w1.txt", 0444);
  ASSERT_TRUE(Env::defaultEnv()->isReadOnly("maps/w1.txt"));
  ASSERT_TRUE(writeFile("upd.cgz", gzipped(updStream())));

  EXPECT_TRUE(unpack("upd.cgz", true));
  EXPECT_EQ(readFile("maps/w1.txt"), "abc");
  EXPECT_FALSE(Env::defaultEnv()->isReadOnly("maps/w1.txt"));
  EXPECT_TRUE(host_.boxes().empty());
}

TEST_F(PackageStageTest, BothSeparatorsAndEmptyFilesAreWritten) {
  // Both slash styles reach the same folder. The empty file and the content holding a zero byte
  // both work because the content length comes from the size field, not from a terminator.
  std::string stream = RecordStream()
                           .directory("maps")
                           .directory("maps\\deep")
                           .file("maps/deep/empty.dat", "")
                           .file("maps\\deep\\w2.txt", std::string("x\0y", 3))
                           .end()
                           .bytes();
  ASSERT_TRUE(writeFile("upd.cgz", gzipped(stream)));
  EXPECT_TRUE(unpack("upd.cgz", true));
  EXPECT_TRUE(fileExists("maps/deep/empty.dat"));
  EXPECT_EQ(readFile("maps/deep/empty.dat"), "");
  EXPECT_EQ(readFile("maps/deep/w2.txt"), std::string("x\0y", 3));
}

TEST_F(PackageStageTest, MissingEndRecordShowsTheBoxAndStillSucceeds) {
  // Every record is complete but 'e' is missing. The stage reports a damaged package yet still
  // returns true, and the intermediate is removed.
  std::string stream = RecordStream().directory("maps").file("maps\\w1.txt", "abc").bytes();
  ASSERT_TRUE(writeFile("upd.cgz", gzipped(stream)));
  EXPECT_TRUE(unpack("upd.cgz", true));
  EXPECT_EQ(readFile("maps/w1.txt"), "abc");
  expectOneBox("upd", "Damaged package");
  EXPECT_EQ(traces().back(), "code not exist");
  EXPECT_FALSE(fileExists("upd"));
}

TEST_F(PackageStageTest, BytesAfterTheEndRecordAreNeverRead) {
  // Reading stops at 'e', so the later directory record and the stray byte are neither applied nor
  // reported.
  std::string stream = updStream() + RecordStream().directory("later").raw("\x01").bytes();
  ASSERT_TRUE(writeFile("upd.cgz", gzipped(stream)));
  EXPECT_TRUE(unpack("upd.cgz", true));
  EXPECT_FALSE(fileExists("later"));
  EXPECT_TRUE(host_.boxes().empty());
}

// A damaged stream fails the stage; the records before the damage stay applied
// and nothing of the damaged record is written.
TEST_F(PackageStageTest, DamagedRecordsStopTheStageAndFail) {
  struct Case { const char* what; std::string tail; const char* trace; };
  // Each tail follows a valid "maps" record. "d\x05map" promises five name bytes but gives three.
  // "d\x03map" has three bytes but the last is 'p', not zero. "\x03\0" is two of the four size
  // bytes. "\x0a\0\0\0abc" promises 10 bytes of content but gives 3. The unknown code is traced as
  // its character and its value, 120 for 'x'.
  const Case cases[] = {
      {"unknown code", RecordStream().record('x', "q").file("w2.txt", "z").end().bytes(),
       "error code x[120]"},
      {"length missing", "d", "len not exist"},
      {"zero length", std::string("d\0", 2), "name not exist"},
      {"name cut short", std::string("d\x05map", 5), "name not exist"},
      {"name without zero", std::string("d\x03map", 5) + RecordStream().end().bytes(),
       "name not terminated"},
      {"size missing", RecordStream().record('f', "w2.txt").raw(std::string("\x03\0", 2)).bytes(),
       "size not exist"},
      {"content cut short",
       RecordStream().record('f', "w2.txt").raw(std::string("\x0a\0\0\0abc", 7)).bytes(),
       "data not exist"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    // A fresh directory per case keeps an earlier case's maps or w2.txt from satisfying the
    // checks.
    ScopedCurrentDir inside(dir.path());
    host_.clear();
    trace_.clear();
    std::string stream = RecordStream().directory("maps").bytes() + c.tail;
    ASSERT_TRUE(writeFile("upd.cgz", gzipped(stream)));

    EXPECT_FALSE(unpack("upd.cgz", true));
    EXPECT_TRUE(isDirectory("maps"));
    EXPECT_FALSE(fileExists("w2.txt"));
    // Even on failure, deleteAfter removes both the package and the intermediate.
    EXPECT_FALSE(fileExists("upd.cgz"));
    EXPECT_FALSE(fileExists("upd"));
    expectOneBox("upd", "Damaged package");
    EXPECT_EQ(traces().back(), c.trace);
  }
}

TEST_F(PackageStageTest, FileInAMissingDirectoryFailsWithBox31) {
  std::string stream = RecordStream().file("nodir\\a.txt", "abc").end().bytes();
  ASSERT_TRUE(writeFile("upd.cgz", gzipped(stream)));
  // With deleteAfter false the intermediate survives the failed write. The missing folder is not
  // created for the file.
  EXPECT_FALSE(unpack("upd.cgz", false));
  expectOneBox("nodir\\a.txt", "Cannot write file");
  EXPECT_FALSE(fileExists("nodir"));
  EXPECT_TRUE(fileExists("upd"));
}

// Names that are absolute or climb out are refused before anything happens.
TEST_F(PackageStageTest, NamesOutsideTheGameDirectoryAreRefused) {
  // The process id keeps concurrent runs apart. outside sits beside the temporary game directory,
  // one level up.
  std::string marker = "corvanth-outside-" + std::to_string(::getpid());
  std::string outside = (std::filesystem::path(dir_.path()).parent_path() / marker).string();
  // The names are absolute, rooted with a backslash, drive-qualified with and without a separator,
  // and climbing by ".." directly or through maps.
  const std::string names[] = {
      outside,           "\\" + outside.substr(1), "C:\\" + marker, "c:" + marker,
      "..\\" + marker,   "../" + marker,           "maps\\..\\..\\" + marker,
  };
  for (const std::string& name : names) {
    for (char code : {'d', 'f'}) {
      SCOPED_TRACE(name + " / " + code);
      host_.clear();
      RecordStream stream;
      stream.directory("maps");
      if (code == 'd') {
        stream.directory(name);
      } else {
        stream.file(name, "evil");
      }
      ASSERT_TRUE(writeFile("upd.cgz", gzipped(stream.end().bytes())));
      EXPECT_FALSE(unpack("upd.cgz", true));
      EXPECT_FALSE(fileExists(outside));
      expectOneBox("upd", "Damaged package");
      // The refusal trace carries the record's name exactly as stored in the stream.
      EXPECT_EQ(traces().back(), "outside name " + name);
    }
  }
  // Only maps may remain. The refused records created nothing, and the package and the
  // intermediate were both removed.
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    EXPECT_EQ(entry.path().filename(), "maps");
  }
}

TEST_F(PackageStageTest, NothingIsCreatedOrReplacedThroughALink) {
  // The game directory holds links to a directory and to a file outside it.
  TempDir outside;
  ASSERT_TRUE(writeFile(outside.file("victim.txt"), "untouched"));
  std::filesystem::create_directory_symlink(outside.path(), "linkdir");
  std::filesystem::create_symlink(outside.file("victim.txt"), "linkfile.txt");
  // The last name climbs with "..", so the name check refuses it. The other three are contained
  // names that reach outside only through the linkdir link.
  const std::pair<char, std::string> records[] = {
      {'f', "linkdir/new.txt"}, {'f', "linkdir\\victim.txt"}, {'d', "linkdir/sub"},
      {'f', "maps/../linkdir/x.txt"},
  };
  for (const auto& [code, name] : records) {
    SCOPED_TRACE(name);
    RecordStream stream;
    stream.directory("maps");
    if (code == 'd') {
      stream.directory(name);
    } else {
      stream.file(name, "evil");
    }
    ASSERT_TRUE(writeFile("upd.cgz", gzipped(stream.end().bytes())));
    EXPECT_FALSE(unpack("upd.cgz", true));
  }
  // The outside directory must still hold only victim.txt with its old content; nothing was added
  // through the link.
  EXPECT_EQ(filesIn(outside.path()), std::vector<std::string>{"victim.txt"});
  EXPECT_EQ(readFile(outside.file("victim.txt")), "untouched");
  EXPECT_TRUE(hasTrace("through a link linkdir/new.txt"));
}

TEST_F(PackageStageTest, StageRunsOnlyForTheCurrentPatch) {
  ASSERT_TRUE(writeFile("upd", "stale"));
  ASSERT_TRUE(writeFile("upd.cgz", gzipped(updStream())));
  client_.setCurrentPatchName("other.vpt");
  // With another patch current the call still returns true. It removes the stale upd but leaves
  // the package and writes no files, boxes or statuses.
  EXPECT_TRUE(client_.unpackPackage("upd.cgz", true));
  EXPECT_FALSE(fileExists("upd"));  // the stale intermediate goes first
  EXPECT_TRUE(fileExists("upd.cgz"));
  EXPECT_FALSE(fileExists("maps"));
  EXPECT_TRUE(host_.calls().empty());
}

// The files on disk around the two stages, for a package upd.cgz.
TEST_F(PackageStageTest, FilesOnDiskFollowTheStages) {
  struct Case {
    const char* moment;
    std::function<void()> setUp;
    bool deleteAfter;
    bool result;
    bool packageAfter;
    bool intermediateAfter;
    const char* boxText;     // null: no box
    const char* boxCaption;
    const char* lastStatus;
  };
  // In the first case the stale intermediate is removed before the missing package is found. In
  // the second, a directory named upd blocks the intermediate, so the package is kept and upd
  // remains. A bad check value or a cut stream removes the package but leaves the partial upd,
  // with no box. A successful record stage removes upd only when deleteAfter is true.
  const Case cases[] = {
      {"stale intermediate, package missing",
       [] { writeFile("upd", "stale"); }, true, false, false, false,
       "upd.cgz", "Cannot read the package", "upd.cgz could not be unpacked."},
      {"output cannot be created",
       [] {
         writeFile("upd.cgz", gzipped(updStream()));
         std::filesystem::create_directory("upd");
       },
       true, false, true, true, "upd", "Cannot write the package's files",
       "upd.cgz could not be unpacked."},
      {"damaged check value",
       [] { writeFile("upd.cgz", withDamagedCheckValue(gzipped(updStream()))); }, true, false,
       false, true, nullptr, nullptr, "upd.cgz could not be unpacked."},
      {"gzip stream cut short",
       [] {
         std::string gz = gzipped(updStream());
         writeFile("upd.cgz", gz.substr(0, gz.size() - 6));
       },
       true, false, false, true, nullptr, nullptr, "upd.cgz could not be unpacked."},
      {"record stage, deleteAfter true",
       [] {
         writeFile("upd", "stale");
         writeFile("upd.cgz", gzipped(updStream()));
       },
       true, true, false, false, nullptr, nullptr, "Writing maps\\w1.txt."},
      {"record stage, deleteAfter false",
       [] { writeFile("upd.cgz", gzipped(updStream())); }, false, true, false, true, nullptr,
       nullptr, "Writing maps\\w1.txt."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.moment);
    TempDir dir;
    ScopedCurrentDir inside(dir.path());
    host_.clear();
    trace_.clear();
    c.setUp();

    EXPECT_EQ(unpack("upd.cgz", c.deleteAfter), c.result);
    EXPECT_EQ(fileExists("upd.cgz"), c.packageAfter);
    EXPECT_EQ(fileExists("upd"), c.intermediateAfter);
    if (c.boxText != nullptr) {
      expectOneBox(c.boxText, c.boxCaption);
    } else {
      EXPECT_TRUE(host_.boxes().empty());
    }
    // Each outcome, a missing package included, starts with the decompress status and ends with
    // either the failure status or the status of the last record.
    ASSERT_FALSE(statuses().empty());
    EXPECT_EQ(statuses().front(), "Decompressing upd.cgz.");
    EXPECT_EQ(statuses().back(), c.lastStatus);
  }
}

TEST_F(PackageStageTest, DamagedCheckValueIsAReadError) {
  ASSERT_TRUE(writeFile("upd.cgz", withDamagedCheckValue(gzipped(updStream()))));
  EXPECT_FALSE(unpack("upd.cgz", true));
  // A bad check value is reported as a gzip read error in the trace only. The record stage never
  // starts, so maps is not created.
  EXPECT_EQ(traces(), (std::vector<std::string>{"unzip upd.cgz -> upd", "gzread:err"}));
  EXPECT_FALSE(fileExists("maps"));
}

TEST_F(PackageStageTest, IntermediateThatCannotBeOpenedShowsBox28) {
  PackageDisplay display(&client_);
  // unpackRecords is called directly on an intermediate that does not exist. It shows the box with
  // the name and caption but writes no trace.
  EXPECT_FALSE(unpackRecords(Env::defaultEnv(), "missing", &display));
  expectOneBox("missing", "Cannot open file");
  EXPECT_TRUE(traces().empty());
}

TEST_F(PackageStageTest, GunzipRefusesNamesWithoutTheSuffixSilently) {
  // gunzipPackage refuses ".cgz" even though hasExtension accepts it. All these names return false
  // with no box or trace, and the file is left in place.
  for (const char* name : {".cgz", "cgz", "upd.CGZ", "upd.cgzx", "upd"}) {
    ASSERT_TRUE(writeFile(name, gzipped(updStream())));
    PackageDisplay display(&client_);
    EXPECT_FALSE(gunzipPackage(Env::defaultEnv(), name, &display)) << name;
    EXPECT_TRUE(fileExists(name)) << name;
  }
  EXPECT_TRUE(host_.calls().empty());
  EXPECT_TRUE(traces().empty());
}

TEST_F(PackageStageTest, CopyReportsOutputThatCannotBeWrittenOrClosed) {
  struct Case { size_t size; const char* trace; };
  // A small copy fails only when the buffered output is flushed at close.
  const Case cases[] = {{16, "fclose:err"}, {1 << 20, "fwrite:err"}};
  for (const Case& c : cases) {
    trace_.clear();
    ASSERT_TRUE(writeFile("big.cgz", gzipped(std::string(c.size, 'q'))));
    gzFile input = gzopen("big.cgz", "rb");
    std::FILE* output = std::fopen("/dev/full", "wb");
    ASSERT_NE(input, nullptr);
    ASSERT_NE(output, nullptr);
    EXPECT_FALSE(copyGzipStream(input, output));
    EXPECT_EQ(traces(), std::vector<std::string>{c.trace});
  }
}

// A directory of the game that is a symbolic link leads outside it: records
// through it are refused, and nothing is written or created at its target.
TEST_F(PackageStageTest, RecordsNeverReachThroughALinkedDirectory) {
  TempDir outside;
  ASSERT_TRUE(writeFile(outside.file("w1.txt"), "theirs"));
  // maps is a link to outside before any record names it, so records that go through it must be
  // stopped at the link.
  ASSERT_EQ(::symlink(outside.path().c_str(), "maps"), 0);
  struct Case { const char* what; std::string stream; bool result; };
  const Case cases[] = {
      {"file", RecordStream().file("maps\\w1.txt", "abc").end().bytes(), false},
      {"directory", RecordStream().directory("maps\\deep").end().bytes(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host_.clear();
    // Written without gzip framing, which the stage accepts as well.
    ASSERT_TRUE(writeFile("upd.cgz", c.stream));
    EXPECT_EQ(unpack("upd.cgz", true), c.result);
    EXPECT_EQ(filesIn(outside.path()), std::vector<std::string>{"w1.txt"});
    EXPECT_EQ(readFile(outside.file("w1.txt")), "theirs");
  }
  // The trace carries each record's name with its backslashes, as stored in the stream.
  EXPECT_TRUE(hasTrace("through a link maps\\w1.txt"));
  EXPECT_TRUE(hasTrace("through a link maps\\deep"));
}

// The intermediate file (upd for upd.cgz) is never written through a link
// of its name, also one whose target does not exist yet.
TEST_F(PackageStageTest, TheIntermediateIsNotWrittenThroughALink) {
  TempDir outside;
  // upd is a dangling link whose target does not exist. Writing the intermediate must replace the
  // link rather than create "created" in outside.
  ASSERT_EQ(::symlink(outside.file("created").c_str(), "upd"), 0);
  ASSERT_TRUE(writeFile("upd.cgz", gzipped(updStream())));
  EXPECT_TRUE(unpack("upd.cgz", true));
  EXPECT_TRUE(filesIn(outside.path()).empty());
  EXPECT_EQ(readFile("maps/w1.txt"), "abc");
}

// A file that is itself a link is replaced by the new file; its target
// stays as it was.
TEST_F(PackageStageTest, AFileThatIsALinkIsReplacedNotFollowed) {
  TempDir outside;
  ASSERT_TRUE(writeFile(outside.file("w1.txt"), "theirs"));
  std::filesystem::create_directory("maps");
  ASSERT_EQ(::symlink(outside.file("w1.txt").c_str(), "maps/w1.txt"), 0);
  ASSERT_TRUE(writeFile("upd.cgz", updStream()));
  EXPECT_TRUE(unpack("upd.cgz", true));
  // After unpacking, maps/w1.txt is a plain file; the link itself was replaced and its target kept
  // "theirs".
  EXPECT_TRUE(Env::defaultEnv()->isLinkFree("maps/w1.txt"));
  EXPECT_EQ(readFile("maps/w1.txt"), "abc");
  EXPECT_EQ(readFile(outside.file("w1.txt")), "theirs");
  EXPECT_EQ(filesIn("maps"), std::vector<std::string>{"w1.txt"});  // no temporary left
}

}  // namespace corvanth
