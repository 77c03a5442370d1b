// vdt publish's refusals, each before anything changes on the servers, the
// 4 GiB limit checked before a byte is read, and the command-line basics.
#include <filesystem>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "archive/archive_writer.h"
#include "support/temp_dir.h"
#include "session/patch_list.h"
#include "tools/vdt/file_io.h"
#include "tools/vdt/publish.h"
#include "tools/vdt/vdt.h"
#include "vdt_call.h"

namespace corvanth {
namespace {

namespace fs = std::filesystem;
using tools_test::vdt;
using tools_test::VdtResult;

// Every file under root with its content, to see that nothing changed.
std::map<std::string, std::string> snapshot(const std::string& root) {
  // Keys are paths relative to root, so snapshots of one root taken at two times compare equal
  // only when the same regular files hold the same bytes. Directories are not listed, so a new
  // empty directory does not change the snapshot.
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (e.is_regular_file()) files[fs::relative(e.path(), root).string()] = readFile(e.path());
  }
  return files;
}

// A patch archive of one entry whose content tells it apart.
void writePatch(const std::string& path, const std::string& content) {
  ArchiveWriter writer;
  // Every patch has the single entry a.txt, so two patches differ only by content: "first" and
  // "second" give archives with the same name layout but different bytes.
  writer.addFile("a.txt", std::vector<uint8_t>(content.begin(), content.end()));
  ASSERT_TRUE(writer.writeTo(path));
}

class PublishTest : public ::testing::Test {
 protected:
  // web holds the list and the gate file, ftp receives the published files, and out holds what the
  // operator publishes.
  void SetUp() override {
    fs::create_directories(dir_.file("web"));
    fs::create_directories(dir_.file("ftp"));
    fs::create_directories(dir_.file("out"));
    ASSERT_TRUE(writeFile(dir_.file("web/patch_allow.txt"), "allow\n"));
    ASSERT_NO_FATAL_FAILURE(writePatch(dir_.file("out/up1.vpt"), "first"));
    // Publishing up1.vpt as number 1 gives every test a list that already names it.
    // SameNameOtherContent and the FTP-lacks-up1.vpt mistake depend on this.
    ASSERT_EQ(publish({dir_.file("out/up1.vpt"), "--number", "1"}).status, 0);
  }

  // args is taken by value, so the inserts leave the caller's list alone. The subcommand goes
  // first and --web/--ftp go last; swapped passes the ftp directory as --web and web as --ftp.
  VdtResult publish(std::vector<std::string> args, bool swapped = false) {
    args.insert(args.begin(), "publish");
    const std::string web = dir_.file("web"), ftp = dir_.file("ftp");
    args.insert(args.end(), {"--web", swapped ? ftp : web, "--ftp", swapped ? web : ftp});
    return vdt(args);
  }

  TempDir dir_;
};

// One refused publish: how the bad input is made, and what the error names.
struct Refusal {
  // Used as the test's name by PrintTo and by the instantiation's name lambda.
  const char* name;
  const char* file;     // written into out/ by make
  const char* content;  // "archive:X" for a patch archive with content X
  bool swapped;
  // A fragment that must appear somewhere in vdt's error output, not the whole message.
  const char* says;
};

// Without this, gtest would print the struct's bytes in failure messages; the case name is printed
// instead.
void PrintTo(const Refusal& r, std::ostream* os) { *os << r.name; }

class PublishRefusal : public PublishTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(PublishRefusal, ChangesNothing) {
  const Refusal& c = GetParam();
  const std::string path = dir_.file(std::string("out/") + c.file);
  const std::string content = c.content;
  // rfind at position 0 tests for a prefix. substr(8) drops the eight characters of "archive:", so
  // "archive:second" writes a patch whose content is "second".
  if (content.rfind("archive:", 0) == 0) {
    ASSERT_NO_FATAL_FAILURE(writePatch(path, content.substr(8)));
  } else {
    ASSERT_TRUE(writeFile(path, content));
  }
  // Taken after the bad file is written into out/ and before the publish, so only web and ftp are
  // compared.
  const auto web = snapshot(dir_.file("web")), ftp = snapshot(dir_.file("ftp"));
  // Number 2 is the one after setup's 1, so the refusal comes from the file or the directories and
  // not from the number.
  VdtResult r = publish({path, "--number", "2"}, c.swapped);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  EXPECT_EQ(snapshot(dir_.file("web")), web);
  EXPECT_EQ(snapshot(dir_.file("ftp")), ftp);
}

// The extension cases expect vdt to suggest the lower-case name. SameNameOtherContent reuses
// up1.vpt with content "second".
const Refusal kRefusals[] = {
    {"SameNameOtherContent", "up1.vpt", "archive:second", false,
     "already published with different content"},
    {"UpperCaseArchiveExtension", "Update6.VPT", "archive:x", false, "e.g. Update6.vpt"},
    {"UpperCasePackageExtension", "Music6.CGZ", "x", false, "e.g. Music6.cgz"},
    {"PackageBehindASecondDot", "music.v6.cgz", "x", false, "e.g. music.cgz"},
    {"ArchiveThatIsNoArchive", "text.vpt", "just text", false, "not a readable archive"},
    {"PackageThatIsNoPackage", "text.cgz", "just text", false, "not a package"},
    {"SwappedDirectories", "up2.vpt", "archive:x", true, "swapped"},
};

// Each instance is named by its name field, so every name must be unique and a valid test-name
// identifier.
INSTANTIATE_TEST_SUITE_P(Cases, PublishRefusal, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

// Operator mistakes over a signed publication, each refused with the web,
// FTP and mirror directories as they were.
class SignedPublishTest : public PublishTest {
 protected:
  // Builds on the unsigned setup. It adds two key pairs, op and other, and signs the existing
  // publication with op.key. mirror and empty stay empty for the mistakes that need them.
  void SetUp() override {
    PublishTest::SetUp();
    fs::create_directories(dir_.file("mirror"));
    fs::create_directories(dir_.file("empty"));
    for (const char* name : {"op", "other"}) {
      ASSERT_EQ(vdt({"keygen", "-p", dir_.file(std::string(name) + ".pub"), "-s",
                     dir_.file(std::string(name) + ".key")})
                    .status,
                0);
    }
    // Number 1 was published unsigned; signing starts with renew.
    ASSERT_EQ(vdt({"renew", "--web", dir_.file("web"), "--key", dir_.file("op.key")}).status, 0);
    // up2.vpt is written only after renew, so the snapshots in each mistake start from the signed
    // state.
    ASSERT_NO_FATAL_FAILURE(writePatch(dir_.file("out/up2.vpt"), "two"));
  }
};

// The key id a public key file's comment line carries.
std::string keyIdOf(const std::string& publicKeyPath) {
  const std::string text = readFile(publicKeyPath);
  // 11 is the length of "public key ", so this returns the 16 characters that follow that phrase
  // on the key's comment line.
  return text.substr(text.find("public key ") + 11, 16);
}

struct Mistake {
  const char* name;
  // Any argument equal to a key of the test's places map is replaced. That includes KEYID, the op
  // key's id.
  std::vector<std::string> args;  // WEB FTP KEY OTHER MIRROR EMPTY UP2 are replaced
  const char* says;
};

void PrintTo(const Mistake& m, std::ostream* os) { *os << m.name; }

class OperatorMistake : public SignedPublishTest, public ::testing::WithParamInterface<Mistake> {};

TEST_P(OperatorMistake, IsRefusedAndChangesNothing) {
  const std::map<std::string, std::string> places = {
      {"WEB", dir_.file("web")},     {"FTP", dir_.file("ftp")},       {"KEY", dir_.file("op.key")},
      {"OTHER", dir_.file("other.key")}, {"MIRROR", dir_.file("mirror")}, {"EMPTY", dir_.file("empty")},
      {"UP2", dir_.file("out/up2.vpt")}, {"KEYID", keyIdOf(dir_.file("op.pub"))}};
  std::vector<std::string> args;
  // Placeholders become paths or the key id; every other argument passes through unchanged.
  for (const std::string& a : GetParam().args) args.push_back(places.count(a) ? places.at(a) : a);
  const auto web = snapshot(dir_.file("web")), ftp = snapshot(dir_.file("ftp"));
  VdtResult r = vdt(args);
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.err.find(GetParam().says), std::string::npos) << r.err;
  EXPECT_EQ(snapshot(dir_.file("web")), web);
  EXPECT_EQ(snapshot(dir_.file("ftp")), ftp);
  // No mistake may copy anything into the mirror, even one whose args do not name it.
  EXPECT_TRUE(fs::is_empty(dir_.file("mirror")));
}

// FtpDirectoryThatLacksListedFiles gives the empty directory as FTP, so up1.vpt, which is on the
// list, is missing there. RetiringTheSigningKey tries to retire the very key that would sign the
// renewed manifest.
const Mistake kMistakes[] = {
    {"PublishWithoutTheKey",
     {"publish", "UP2", "--number", "2", "--web", "WEB", "--ftp", "FTP"},
     "is signed (key "},
    {"PublishWithAnotherKey",
     {"publish", "UP2", "--number", "2", "--web", "WEB", "--ftp", "FTP", "--key", "OTHER"},
     "but --key"},
    {"RenewWithoutTheKey", {"renew", "--web", "WEB"}, "is signed (key "},
    {"RenewWithAnotherKey", {"renew", "--web", "WEB", "--key", "OTHER"}, "but --key"},
    {"FtpDirectoryThatLacksListedFiles",
     {"publish", "UP2", "--number", "2", "--web", "WEB", "--ftp", "EMPTY", "--key", "KEY"},
     "lacks 1 file the patch list names (up1.vpt)"},
    {"MirrorThatNoMirrorListNames",
     {"publish", "UP2", "--number", "2", "--web", "WEB", "--ftp", "FTP", "--key", "KEY",
      "--mirror", "MIRROR"},
     "mirrors.txt is missing"},
    {"RetiringTheSigningKey",
     {"renew", "--web", "WEB", "--key", "KEY", "--retire-key", "KEYID"},
     "can only be retired by a manifest signed with another key"},
};

INSTANTIATE_TEST_SUITE_P(Cases, OperatorMistake, ::testing::ValuesIn(kMistakes),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SignedPublishTest, KeyMismatchNamesBothKeyIds) {
  VdtResult r = vdt({"publish", dir_.file("out/up2.vpt"), "--number", "2", "--web",
                     dir_.file("web"), "--ftp", dir_.file("ftp"), "--key", dir_.file("other.key")});
  EXPECT_EQ(r.status, 1);
  for (const char* pub : {"op.pub", "other.pub"}) {
    const std::string id = keyIdOf(dir_.file(pub));
    EXPECT_NE(r.err.find(id), std::string::npos) << id << " in " << r.err;
  }
}

TEST_F(SignedPublishTest, UnsignedDropsTheSignatureOnlyWhenAsked) {
  // --unsigned publishes over a signed publication with no key. The manifest's .minisig is then
  // removed and the output says so.
  VdtResult r = vdt({"publish", dir_.file("out/up2.vpt"), "--number", "2", "--web",
                     dir_.file("web"), "--ftp", dir_.file("ftp"), "--unsigned"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(fs::exists(dir_.file("web/patch_manifest.txt.minisig")));
  EXPECT_NE(r.out.find("signature is dropped"), std::string::npos) << r.out;
}

TEST_F(SignedPublishTest, MirrorGetsEveryListedFileAndItsAddress) {
  VdtResult r = vdt({"publish", dir_.file("out/up2.vpt"), "--number", "2", "--web",
                     dir_.file("web"), "--ftp", dir_.file("ftp"), "--key", dir_.file("op.key"),
                     "--mirror", dir_.file("mirror"), "--mirror-url", "http://127.0.0.1:9/m/"});
  // The mirror must end up a byte-for-byte copy of ftp, and mirrors.txt holds the given URL plus a
  // newline.
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(snapshot(dir_.file("mirror")), snapshot(dir_.file("ftp")));
  EXPECT_EQ(readFile(dir_.file("web/mirrors.txt")), "http://127.0.0.1:9/m/\n");
  // Checks the op signature and the listed files in both ftp and the mirror.
  VdtResult check = vdt({"verify-manifest", dir_.file("web/patch_manifest.txt"), "-p",
                         dir_.file("op.pub"), "--ftp", dir_.file("ftp"), "--mirror",
                         dir_.file("mirror")});
  EXPECT_EQ(check.status, 0) << check.out;
}

// Odd list lines: vdt takes the list's highest number as the client does,
// so a publish just above it succeeds and one at it is refused.
struct OddLine {
  const char* line;
  // For example, "99999999999 b.vpt" yields 1: the client keeps up1.vpt's number, and vdt must
  // agree.
  int clientHighest;  // what the client's reader makes of "1 up1.vpt" plus this line
};

class OddListLine : public PublishTest, public ::testing::WithParamInterface<OddLine> {};

TEST_P(OddListLine, VdtAndTheClientAgree) {
  // patch2.txt is the list publish maintains. This replaces setup's list with the known line plus
  // the odd one.
  ASSERT_TRUE(writeFile(dir_.file("web/patch2.txt"),
                        std::string("1 up1.vpt\n") + GetParam().line + "\n"));
  PatchList list;
  list.load(dir_.file("web/patch2.txt"));
  // The client's own reader checks the table, so a wrong clientHighest fails here rather than in
  // vdt.
  ASSERT_EQ(list.highestNumber(), GetParam().clientHighest);
  // Only up1.vpt must be on FTP for these lines; others name no file or none above 1.
  for (const PatchListEntry& e : list.entries()) {
    if (e.fileName != "up1.vpt") {
      // Files named by other parsed entries are placed on FTP, so the check that FTP holds every
      // listed file does not refuse these publishes.
      ASSERT_TRUE(writeFile(dir_.file("ftp/" + e.fileName), "x"));
    }
  }
  ASSERT_NO_FATAL_FAILURE(writePatch(dir_.file("out/next.vpt"), "next"));
  const std::string at = std::to_string(GetParam().clientHighest);
  const std::string above = std::to_string(GetParam().clientHighest + 1);
  // Publishing at the highest number is refused and one above succeeds. With "+3 plus.vpt", 3 is
  // refused and 4 accepted. The refused call must leave the list as it was for the second call to
  // pass.
  EXPECT_EQ(publish({dir_.file("out/next.vpt"), "--number", at}).status, 1);
  VdtResult r = publish({dir_.file("out/next.vpt"), "--number", above});
  EXPECT_EQ(r.status, 0) << r.err;
}

// "0 zero.vpt" and "-5 neg.vpt" keep the highest at 1, while "4x.vpt" and "12 two.vpt words" still
// count their leading numbers.
INSTANTIATE_TEST_SUITE_P(Cases, OddListLine,
                         ::testing::Values(OddLine{"99999999999 b.vpt", 1},
                                           OddLine{"-5 neg.vpt", 1}, OddLine{"7", 7},
                                           OddLine{"+3 plus.vpt", 3}, OddLine{"4x.vpt", 4},
                                           OddLine{"\t 5\tTab.vpt", 5},
                                           OddLine{"0 zero.vpt", 1},
                                           OddLine{"12 two.vpt words", 12}));

TEST_F(PublishTest, ForceReplacesAPublishedNamesContentAndItsManifestEntries) {
  // Same name as the published up1.vpt but content "second": without --force this is the
  // SameNameOtherContent refusal.
  ASSERT_NO_FATAL_FAILURE(writePatch(dir_.file("out/up1.vpt"), "second"));
  VdtResult r = publish({dir_.file("out/up1.vpt"), "--number", "2", "--force"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The FTP copy is replaced by the new bytes.
  EXPECT_EQ(readFile(dir_.file("ftp/up1.vpt")), readFile(dir_.file("out/up1.vpt")));
  // verify-manifest without a public key, since this publication is unsigned, passes only if the
  // manifest entries follow the new content.
  VdtResult check = vdt({"verify-manifest", dir_.file("web/patch_manifest.txt"), "--ftp",
                      dir_.file("ftp")});
  EXPECT_EQ(check.status, 0) << check.out;
}

TEST_F(PublishTest, SaysWhatTheClientDoesWithEachFile) {
  ASSERT_TRUE(writeFile(dir_.file("out/readme.txt"), "read me"));
  ASSERT_NO_FATAL_FAILURE(writePatch(dir_.file("out/up2.vpt"), "two"));
  // Both files go out under one number.
  VdtResult r = publish({dir_.file("out/up2.vpt"), dir_.file("out/readme.txt"), "--number", "2"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("up2.vpt: patch archive"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("readme.txt: plain file"), std::string::npos) << r.out;
  // Written whole, with no temporary file left behind; the list names both.
  EXPECT_EQ(filesIn(dir_.file("ftp")), (std::vector<std::string>{"readme.txt", "up1.vpt", "up2.vpt"}));
  // Each published file gets its own list line with the same number, in the order given on the
  // command line.
  EXPECT_EQ(readFile(dir_.file("web/patch2.txt")), "1 up1.vpt\n2 up2.vpt\n2 readme.txt\n");
  // The manifest's sequence follows the published number.
  EXPECT_NE(readFile(dir_.file("web/patch_manifest.txt")).find("sequence 2\n"), std::string::npos);
}

TEST_F(PublishTest, AMissingGateIsCreatedOpenAndSaidSo) {
  // With the gate file gone, publish recreates it as "allow\n" and reports doing so.
  fs::remove(dir_.file("web/patch_allow.txt"));
  ASSERT_NO_FATAL_FAILURE(writePatch(dir_.file("out/up2.vpt"), "two"));
  VdtResult r = publish({dir_.file("out/up2.vpt"), "--number", "2"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readFile(dir_.file("web/patch_allow.txt")), "allow\n");
  EXPECT_NE(r.out.find("patch_allow.txt was missing"), std::string::npos) << r.out;
}

// Sparse files stand in for large ones: nothing of them is ever read.
TEST(FileLimitTest, CreatePackAndPublishRefuseMoreThanFourGiBUpFront) {
  TempDir dir;
  fs::create_directories(dir.file("big"));
  ASSERT_TRUE(writeFile(dir.file("big/huge.bin"), ""));
  // 5 << 30 is 5,368,709,120 bytes, well past the 4,294,967,295 limit.
  fs::resize_file(dir.file("big/huge.bin"), uint64_t{5} << 30);
  ASSERT_TRUE(writeFile(dir.file("huge.vpt"), ""));
  fs::resize_file(dir.file("huge.vpt"), uint64_t{5} << 30);
  fs::create_directories(dir.file("web"));
  fs::create_directories(dir.file("ftp"));

  // create and pack are refused for a directory holding the large file, publish for the large file
  // itself.
  const std::vector<std::vector<std::string>> commands = {
      {"create", dir.file("out.vpt"), dir.file("big")},
      {"pack", dir.file("big"), "-o", dir.file("out.cgz")},
      {"publish", dir.file("huge.vpt"), "--number", "1", "--web", dir.file("web"), "--ftp",
       dir.file("ftp")},
  };
  for (const auto& args : commands) {
    VdtResult r = vdt(args);
    EXPECT_EQ(r.status, 1) << args[0];
    EXPECT_NE(r.err.find("limited to 4 GiB"), std::string::npos) << args[0] << ": " << r.err;
  }
  // Refusing up front means no output file, not even a partial one, is left behind.
  EXPECT_FALSE(fileExists(dir.file("out.vpt")));
  EXPECT_FALSE(fileExists(dir.file("out.cgz")));
  EXPECT_TRUE(filesIn(dir.file("ftp")).empty());
}

TEST(FileLimitTest, TheLimitIsTheLargest32BitSize) {
  std::ostringstream err;
  // 0xFFFFFFFF is 4,294,967,295 bytes, accepted with nothing written to err.
  EXPECT_TRUE(vdt::withinFileLimit(0xFFFFFFFFu, "x", err));
  EXPECT_TRUE(err.str().empty());
  // Widening to uint64_t before adding 1 gives 4,294,967,296. In 32-bit unsigned arithmetic the
  // sum would wrap to 0.
  EXPECT_FALSE(vdt::withinFileLimit(uint64_t{0xFFFFFFFFu} + 1, "x.vpt", err));
  EXPECT_NE(err.str().find("x.vpt would be 4294967296 bytes"), std::string::npos) << err.str();
}

TEST(PatchNameTest, TheClientsRuleDecides) {
  struct Case {
    const char* name;
    bool ok;
    vdt::PatchKind kind;
  };
  const Case cases[] = {
      {"update6.vpt", true, vdt::PatchKind::archive},
      {"music6.cgz", true, vdt::PatchKind::package},
      {"readme.txt", true, vdt::PatchKind::plainFile},
      {"noextension", true, vdt::PatchKind::plainFile},
      {"Update6.VPT", false, {}},
      {"Music6.CGZ", false, {}},
      {"music.v6.cgz", false, {}},
      {"update.6.vpt", false, {}},
      {"update6.Vpt", false, {}},
      // Names the client refuses in the patch list.
      {"con.txt", false, {}},
      {"Aux.cgz", false, {}},
      {"lpt1", false, {}},
      {"maps\\up.vpt", false, {}},
  };
  for (const Case& c : cases) {
    // kind is compared only for names that are accepted, so the failing rows' kinds are never
    // checked.
    vdt::PatchKind kind{};
    std::string why;
    EXPECT_EQ(vdt::classifyPatchName(c.name, &kind, &why), c.ok) << c.name;
    if (c.ok) {
      EXPECT_EQ(kind, c.kind) << c.name;
    }
  }
}

// The secret key is its owner's alone from its first byte, and a link left
// at its temporary name is removed, not followed out of the directory.
TEST(KeygenTest, SecretKeyIsPrivateAndALinkAtItsTemporaryNameIsNotFollowed) {
  TempDir dir;
  ASSERT_TRUE(writeFile(dir.file("elsewhere"), "untouched"));
  // A symlink sits at the key's temporary name, pointing at another file. keygen must remove it
  // rather than write the secret through it.
  fs::create_symlink(dir.file("elsewhere"), dir.file("op.key.replacing"));
  VdtResult r = vdt({"keygen", "-p", dir.file("op.pub"), "-s", dir.file("op.key")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readFile(dir.file("elsewhere")), "untouched");
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir.file("op.key.replacing"))));
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir.file("op.key"))));
  // Masking with perms::all compares only the rwx bits, and the result must be exactly 0600.
  EXPECT_EQ(fs::status(dir.file("op.key")).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_NE(readFile(dir.file("op.key")).find("minisign"), std::string::npos);
}

TEST(VdtBasicsTest, VersionAndHelpForOneCommand) {
  VdtResult version = vdt({"--version"});
  EXPECT_EQ(version.status, 0);
  // rfind at position 0 tests that the output starts with "vdt ".
  EXPECT_EQ(version.out.rfind("vdt ", 0), 0u) << version.out;
  for (const char* command : {"publish", "keygen", "sign", "verify-manifest", "revert"}) {
    VdtResult help = vdt({"help", command});
    EXPECT_EQ(help.status, 0) << command;
    EXPECT_NE(help.out.find(std::string("usage: vdt ") + command), std::string::npos);
  }
  // An unknown command gives status 2, apart from the 1 used for refusals.
  EXPECT_EQ(vdt({"help", "frobnicate"}).status, 2);
}

TEST(VdtBasicsTest, CreateTakesTheOrderOfDiffAndPackAndRefusesADirectoryFirst) {
  TempDir dir;
  fs::create_directories(dir.file("src"));
  ASSERT_TRUE(writeFile(dir.file("src/a.txt"), "a"));
  // The -o form takes the output first, as diff and pack do.
  EXPECT_EQ(vdt({"create", "-o", dir.file("one.vpt"), dir.file("src")}).status, 0);
  EXPECT_TRUE(fileExists(dir.file("one.vpt")));
  // Here the first positional argument is a directory where an output file is expected, so it is
  // refused with status 2.
  VdtResult swapped = vdt({"create", dir.file("src"), dir.file("two.vpt")});
  EXPECT_EQ(swapped.status, 2);
  EXPECT_NE(swapped.err.find("is a directory"), std::string::npos) << swapped.err;
}

}  // namespace
}  // namespace corvanth
