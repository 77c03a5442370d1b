// Signed publishing end to end: vdt publishes (and signs) into the served
// directories, the client run over real loopback servers applies what the
// manifest vouches for and refuses everything else, leaving the archive
// and the version file as they were.
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>

#include <gtest/gtest.h>

#include "client/patch_client.h"
#include "game_fixture.h"
#include "net/transfer_limits.h"
#include "support/temp_dir.h"
#include "support/test_servers.h"
#include "trust/minisign_format.h"
#include "vdt_call.h"

namespace corvanth {
namespace {

namespace fs = std::filesystem;
using tools_test::makeTree;
using tools_test::vdt;
using tools_test::vdtOk;
using tools_test::VdtResult;

// Replaces the first line starting with prefix.
std::string replaceLine(const std::string& text, const std::string& prefix,
                        const std::string& line) {
  // Each line that starts with prefix is replaced, and every output line ends in a newline:
  // "sequence 1\nexpires 5" with prefix "sequence " and line "sequence 7" gives "sequence
  // 7\nexpires 5\n".
  std::string out;
  std::istringstream in(text);
  std::string l;
  while (std::getline(in, l)) out += (l.rfind(prefix, 0) == 0 ? line : l) + "\n";
  return out;
}

// A parse failure is recorded as a nonfatal test failure, and the id of the default-constructed
// key is returned.
std::string keyId(const std::string& publicKeyText) {
  trust::PublicKey key;
  std::string why;
  EXPECT_TRUE(trust::parsePublicKey(publicKeyText, &key, &why)) << why;
  return trust::keyIdText(key.id);
}

class SignedRunTest : public ::testing::Test {
 public:
  // Order matters: the key pair exists before publishTree signs, the game's old archive and the
  // notice are in place, and the servers start last, over the published files.
  void SetUp() override {
    fs::create_directories(webDir());
    fs::create_directories(ftpDir());
    ASSERT_NO_FATAL_FAILURE(
        vdtOk({"keygen", "-p", work_.file("op.pub"), "-s", work_.file("op.key")}));
    publicKey_ = readFile(work_.file("op.pub"));
    // The game starts with both files in their old form and no version file.
    fx_.putGame("sdata.vdt", archive20({{"a.txt", "old a"}, {"b.txt", "old b"}}));
    fx_.putWeb("notice_patch.txt", "Patch day\n");
    ASSERT_NO_FATAL_FAILURE(publishTree(1, "up1.vpt", {{"a.txt", "new a"}}));
    ASSERT_TRUE(fx_.startServers());
  }

  // The fixture's directories are the parents of the paths it gives for any name.
  std::string webDir() const { return fs::path(fx_.web("x")).parent_path().string(); }
  std::string ftpDir() const { return fs::path(fx_.ftp("x")).parent_path().string(); }
  std::string manifest() const { return fx_.web("patch_manifest.txt"); }

  // An archive of files made with vdt and published (signed) as number.
  void publishTree(int number, const std::string& name, const Contents& files,
                   bool sign = true) {
    // Each number gets its own source tree, so publishing several numbers does not mix their
    // files.
    const std::string tree = work_.file("tree" + std::to_string(number));
    ASSERT_NO_FATAL_FAILURE(makeTree(tree, files));
    ASSERT_NO_FATAL_FAILURE(vdtOk({"create", work_.file(name), tree}));
    std::vector<std::string> args = {"publish", work_.file(name), "--number",
                                     std::to_string(number), "--web", webDir(), "--ftp",
                                     ftpDir()};
    // Without --key the publish is unsigned.
    if (sign) {
      args.push_back("--key");
      args.push_back(work_.file("op.key"));
    }
    ASSERT_NO_FATAL_FAILURE(vdtOk(args));
  }

  // RunOptions holds pointers into key and nextKey; both are parameters of this call, so they stay
  // valid until runClient returns.
  RunRecord run(const std::string& key, const std::string& nextKey = "") {
    RunOptions options{fx_.webHost(), fx_.ftpHost(), false, {}, nullptr, key.c_str()};
    options.nextPublicKey = nextKey.c_str();
    return runClient(fx_.gameDir(), options);
  }

  // The manifest as published, with its expiry set to seconds and signed again.
  void expireManifest(int64_t seconds = 1000) {
    // Times count from the Unix epoch, so the default 1000 lies in 1970 and the manifest is long
    // expired; signing again keeps the signature valid, so only the expiry is at issue.
    ASSERT_TRUE(writeFile(manifest(), replaceLine(readFile(manifest()), "expires ",
                                                  "expires " + std::to_string(seconds))));
    ASSERT_NO_FATAL_FAILURE(vdtOk({"sign", manifest(), "-s", work_.file("op.key")}));
  }

  // The client writes its log into the game directory.
  std::string runLog() const { return fx_.readGame("corvanth-patch.log"); }
  // Runs with the operator's key only.
  RunRecord run() { return run(publicKey_); }

  // The run was refused with the given last status (for a patch that
  // cannot be obtained, the advice after message 24), and the archive and the
  // version file are what they were before it.
  void expectRefused(const RunRecord& r, const std::string& status,
                     const std::string& archiveBefore, const std::string& versionBefore) {
    EXPECT_FALSE(r.done);
    EXPECT_EQ(r.lastStatus, status);
    // Compared byte for byte, so a refused run must leave the archive exactly as it was.
    EXPECT_EQ(fx_.readGame("sdata.vdt"), archiveBefore);
    EXPECT_EQ(fx_.readGame("spatch.inf"), versionBefore);
  }

  GameFixture fx_;
  TempDir work_;
  std::string publicKey_;
};

TEST_F(SignedRunTest, ASignedPublishIsApplied) {
  RunRecord r = run();
  EXPECT_TRUE(r.done) << r.lastStatus;
  Contents contents;
  ASSERT_TRUE(readArchive(fx_.game("sdata.vdt"), &contents));
  EXPECT_EQ(contents, (Contents{{"a.txt", "new a"}, {"b.txt", "old b"}}));
  EXPECT_EQ(fx_.readGame("spatch.inf"), versionBytes(1));
  // The sequence number seen is kept beside the version file, per key.
  EXPECT_EQ(fx_.readGame("spatch.inf.seq"), keyId(publicKey_) + " 1\n");
}

// Each case spoils the published state in one way; the run must refuse.
struct Spoil {
  // Used both as the instance name and, in the test body, to pick out WrongKey.
  const char* name;
  // Spoils the served files after SetUp has published number 1 and started the servers.
  std::function<void(SignedRunTest*)> apply;
  // A function, so the expected status is built when the test runs.
  std::function<std::string()> status;
};

// Lets gtest print the case by its name instead of its bytes.
void PrintTo(const Spoil& spoil, std::ostream* os) { *os << spoil.name; }

class SignedRunRefusal : public SignedRunTest, public ::testing::WithParamInterface<Spoil> {};

// The client has not run yet in this fixture, so no version file exists before the run, and none
// may exist after it.
TEST_P(SignedRunRefusal, LeavesArchiveAndVersionAsTheyWere) {
  const std::string archiveBefore = fx_.readGame("sdata.vdt");
  GetParam().apply(this);
  std::string key = publicKey_;
  // WrongKey's apply does nothing; the switch to a newly generated key happens here.
  if (std::string(GetParam().name) == "WrongKey") {
    ASSERT_NO_FATAL_FAILURE(
        vdtOk({"keygen", "-p", work_.file("other.pub"), "-s", work_.file("other.key")}));
    key = readFile(work_.file("other.pub"));
  }
  RunRecord r = run(key);
  expectRefused(r, GetParam().status(), archiveBefore, "");
  EXPECT_FALSE(fx_.inGame("spatch.inf"));
}

// The expected statuses as these cases set them: a changed file gives 105 with its name, a list
// line the manifest lacks gives 84 with that line, a missing manifest or signature gives 80, and a
// signature that does not verify gives 81.
const Spoil kSpoils[] = {
    {"TamperedPatchFile",
     [](SignedRunTest* t) {
       // Flips the lowest bit of the middle byte, so the size stays the same and only the content
       // differs.
       std::string bytes = readFile(t->fx_.ftp("up1.vpt"));
       bytes[bytes.size() / 2] ^= 1;
       t->fx_.putFtp("up1.vpt", bytes);
     },
     [] { return msg(105, "up1.vpt"); }},  // not the file it should be
    {"TamperedListLine",
     [](SignedRunTest* t) {
       // A byte-identical copy under a name the signed manifest does not list, added under number
       // 1.
       t->fx_.putFtp("evil.vpt", readFile(t->fx_.ftp("up1.vpt")));
       t->fx_.putWeb("patch2.txt", "1 up1.vpt\n1 evil.vpt\n");
     },
     [] { return msg(84, "evil.vpt"); }},
    {"ListRaisedByABareNumber",
     [](SignedRunTest* t) { t->fx_.putWeb("patch2.txt", "1 up1.vpt\n9\n"); },
     [] { return msg(84, "9"); }},
    {"MissingSignature",
     [](SignedRunTest* t) { fs::remove(t->manifest() + ".minisig"); },
     [] { return msg(80); }},
    {"MissingManifest",
     [](SignedRunTest* t) { fs::remove(t->manifest()); },
     [] { return msg(80); }},
    {"ManifestAlteredAfterSigning",
     [](SignedRunTest* t) {
       const std::string m = t->manifest();
       // Changes the manifest after it was signed, so the signature no longer matches its text.
       ASSERT_TRUE(writeFile(m, replaceLine(readFile(m), "sequence ", "sequence 7")));
     },
     [] { return msg(81); }},
    {"UnsignedPublish",
     [](SignedRunTest* t) {
       // Removes the signature, the list and the manifest, then publishes number 1 again without
       // --key, so a client holding a key finds an unsigned manifest.
       fs::remove(t->manifest() + ".minisig");
       t->fx_.putWeb("patch2.txt", "");
       fs::remove(t->manifest());
       ASSERT_NO_FATAL_FAILURE(vdtOk({"publish", t->fx_.ftp("up1.vpt"), "--number", "1", "--web",
                                      t->webDir(), "--ftp", t->ftpDir()}));
     },
     [] { return msg(80); }},
    {"WrongKey", [](SignedRunTest*) {}, [] { return msg(81); }},
};

// Names each instance after its case, e.g.
// Cases/SignedRunRefusal.LeavesArchiveAndVersionAsTheyWere/WrongKey.
INSTANTIATE_TEST_SUITE_P(Cases, SignedRunRefusal, ::testing::ValuesIn(kSpoils),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SignedRunTest, AReplayedOlderManifestIsRefused) {
  // Keep number 1's list, manifest and signature, as an attacker would.
  const std::string oldList = readFile(fx_.web("patch2.txt"));
  const std::string oldManifest = readFile(manifest());
  const std::string oldSignature = readFile(manifest() + ".minisig");
  ASSERT_NO_FATAL_FAILURE(publishTree(2, "up2.vpt", {{"b.txt", "new b"}}));
  // A run up to number 2 lets the client record number 2's manifest sequence.
  ASSERT_TRUE(run().done);
  ASSERT_EQ(fx_.readGame("spatch.inf"), versionBytes(2));

  fx_.putWeb("patch2.txt", oldList);
  fx_.putWeb("patch_manifest.txt", oldManifest);
  fx_.putWeb("patch_manifest.txt.minisig", oldSignature);
  // Only the version file is reset; spatch.inf.seq from the run at number 2 stays, so the older,
  // validly signed manifest is refused.
  fx_.putGame("spatch.inf", versionBytes(0));  // as if the player reinstalled
  const std::string archiveBefore = fx_.readGame("sdata.vdt");
  RunRecord r = run();
  expectRefused(r, msg(83), archiveBefore, versionBytes(0));
}

// Needs the minisign tool on the PATH; -W makes a key without a password so it runs unattended,
// and -S replaces the manifest's signature with one made by that key.
TEST_F(SignedRunTest, AManifestSignedByMinisignIsTaken) {
  const std::string pub = work_.file("m.pub"), key = work_.file("m.key");
  ASSERT_EQ(std::system(("minisign -G -W -p '" + pub + "' -s '" + key + "' >/dev/null").c_str()),
            0);
  ASSERT_EQ(std::system(("minisign -S -s '" + key + "' -m '" + manifest() + "' >/dev/null").c_str()),
            0);
  // The client is given minisign's public key, so the signature minisign wrote is the one checked.
  RunRecord r = run(readFile(pub));
  EXPECT_TRUE(r.done) << r.lastStatus;
  EXPECT_EQ(fx_.readGame("spatch.inf"), versionBytes(1));
}

// An exit status of 0 means minisign accepts the signature vdt wrote in SetUp, using vdt's public
// key file; -q suppresses its output.
TEST_F(SignedRunTest, AManifestSignedByVdtVerifiesWithMinisign) {
  EXPECT_EQ(std::system(("minisign -V -q -p '" + work_.file("op.pub") + "' -m '" + manifest() +
                         "'")
                            .c_str()),
            0);
}

// The run gets an empty key, yet the hash the manifest records still catches the changed file.
TEST_F(SignedRunTest, WithoutAKeyAnUnsignedManifestsHashesStillCount) {
  const std::string good = readFile(fx_.ftp("up1.vpt"));
  std::string bytes = good;
  // Size kept and content changed, so only the hash differs.
  bytes[bytes.size() / 2] ^= 1;
  fx_.putFtp("up1.vpt", bytes);
  const std::string archiveBefore = fx_.readGame("sdata.vdt");
  expectRefused(run(""), msg(105, "up1.vpt"), archiveBefore, "");
  // The log gives the operator both sizes and hashes.
  const std::string expected = "expected " + std::to_string(good.size()) + " bytes, SHA-256 ";
  const std::string received = "; received " + std::to_string(bytes.size()) + " bytes, SHA-256 ";
  EXPECT_NE(runLog().find("up1.vpt: does not match (code 0): the file on the server differs"), std::string::npos) << runLog();
  EXPECT_NE(runLog().find(expected), std::string::npos) << runLog();
  EXPECT_NE(runLog().find(received), std::string::npos) << runLog();

  // Without a manifest the client takes the list as it always has.
  fx_.putFtp("up1.vpt", good);
  // Only the manifest is removed; without it the run succeeds from the list alone.
  fs::remove(manifest());
  EXPECT_TRUE(run("").done);
}

TEST_F(SignedRunTest, OfflineTheCopiesOfTheLastRunStillCount) {
  // The first run leaves the local copies that the offline run uses.
  ASSERT_TRUE(run().done);
  // The web server gone: the gate, list and manifest copies of the last run
  // decide, and nothing is newer.
  fx_.webServer().stop();
  RunRecord r = run();
  EXPECT_TRUE(r.done) << r.lastStatus;
  EXPECT_EQ(fx_.readGame("spatch.inf"), versionBytes(1));
}

TEST_F(SignedRunTest, ALocalCopyThatDiffersIsFetchedAgain) {
  const std::string good = readFile(fx_.ftp("up1.vpt"));
  std::string stale = good;
  stale[stale.size() / 2] ^= 1;
  // Same size as the real file, so only the content check causes it to be fetched again.
  fx_.putGame("up1.vpt", stale);  // complete by size, wrong by content
  RunRecord r = run();
  EXPECT_TRUE(r.done) << r.lastStatus;
  Contents contents;
  ASSERT_TRUE(readArchive(fx_.game("sdata.vdt"), &contents));
  EXPECT_EQ(contents.at("a.txt"), "new a");
}

TEST_F(SignedRunTest, RevertPublishesTheOldContentUnderANewNumber) {
  // Number 2 changes b.txt and adds c.txt, and the game takes it before the revert.
  ASSERT_NO_FATAL_FAILURE(publishTree(2, "up2.vpt", {{"b.txt", "new b"}, {"c.txt", "new c"}}));
  ASSERT_TRUE(run().done);

  // The operator's archive as it stood at number 1.
  ASSERT_NO_FATAL_FAILURE(makeTree(work_.file("at1"), {{"a.txt", "new a"}, {"b.txt", "old b"}}));
  ASSERT_NO_FATAL_FAILURE(vdtOk({"create", work_.file("sdata1.vdt"), work_.file("at1")}));
  // revert builds number 3 from the archive as it stood at number 1 and signs it with the
  // operator's key.
  VdtResult revert = vdt({"revert", "--to", "1", "--archive", work_.file("sdata1.vdt"), "--web",
                          webDir(), "--ftp", ftpDir(), "--key", work_.file("op.key"), "-o",
                          work_.file("revert3.vpt")});
  ASSERT_EQ(revert.status, 0) << revert.err;
  // c.txt has no content at number 1 to return to, and vdt says so; the result below keeps it.
  EXPECT_NE(revert.out.find("c.txt did not exist at number 1"), std::string::npos) << revert.out;
  // Number 3 is appended to the list after the two earlier entries.
  EXPECT_EQ(readFile(fx_.web("patch2.txt")), "1 up1.vpt\n2 up2.vpt\n3 revert3.vpt\n");

  RunRecord r = run();
  EXPECT_TRUE(r.done) << r.lastStatus;
  Contents contents;
  ASSERT_TRUE(readArchive(fx_.game("sdata.vdt"), &contents));
  // a.txt and b.txt are back to number 1's content, while c.txt keeps number 2's.
  EXPECT_EQ(contents, (Contents{{"a.txt", "new a"}, {"b.txt", "old b"}, {"c.txt", "new c"}}));
  EXPECT_EQ(fx_.readGame("spatch.inf"), versionBytes(3));
}

TEST_F(SignedRunTest, AnExpiredManifestLetsAnUpToDateGameStart) {
  // The game is brought up to date before the manifest expires.
  ASSERT_TRUE(run().done);
  ASSERT_NO_FATAL_FAILURE(expireManifest());
  const std::string archiveBefore = fx_.readGame("sdata.vdt");
  RunRecord r = run();
  EXPECT_TRUE(r.done) << r.lastStatus;
  EXPECT_TRUE(r.completed);
  // The expired manifest is reported as a status, while the run still counts as done.
  EXPECT_EQ(r.lastStatus, msg(82));
  EXPECT_EQ(fx_.readGame("sdata.vdt"), archiveBefore);
  EXPECT_EQ(fx_.readGame("spatch.inf"), versionBytes(1));
  // 1000 seconds after the epoch is 00:16:40 on the first day of 1970.
  EXPECT_NE(runLog().find("expired since 1970-01-01 00:16:40 UTC"), std::string::npos) << runLog();
}

TEST_F(SignedRunTest, AnExpiredManifestPatchesNothingForAStaleClient) {
  ASSERT_NO_FATAL_FAILURE(expireManifest());
  const std::string archiveBefore = fx_.readGame("sdata.vdt");
  RunRecord r = run();
  EXPECT_TRUE(r.done) << r.lastStatus;  // the game it has can start
  EXPECT_EQ(r.lastStatus, msg(82));
  EXPECT_EQ(fx_.readGame("sdata.vdt"), archiveBefore);
  EXPECT_FALSE(fx_.inGame("spatch.inf"));
  EXPECT_FALSE(fx_.inGame("up1.vpt"));  // nothing of it was even fetched
}

TEST_F(SignedRunTest, RenewBringsAnExpiredPublicationBack) {
  ASSERT_NO_FATAL_FAILURE(expireManifest());
  // verify-manifest exits with 1 and prints EXPIRED for the manifest that expireManifest
  // re-signed.
  VdtResult check = vdt({"verify-manifest", manifest(), "-p", work_.file("op.pub")});
  EXPECT_EQ(check.status, 1);
  EXPECT_NE(check.out.find("EXPIRED"), std::string::npos) << check.out;

  // renew signs the manifest in the web directory again with three days of validity, and its
  // sequence becomes 2.
  VdtResult renew = vdt({"renew", "--web", webDir(), "--key", work_.file("op.key"),
                         "--valid-days", "3"});
  ASSERT_EQ(renew.status, 0) << renew.err;
  EXPECT_NE(readFile(manifest()).find("sequence 2\n"), std::string::npos);
  check = vdt({"verify-manifest", manifest(), "-p", work_.file("op.pub"), "--ftp", ftpDir()});
  EXPECT_EQ(check.status, 0) << check.out;
  // Three days left still produces a warning that points to renew.
  EXPECT_NE(check.out.find("WARNING: "), std::string::npos) << check.out;
  EXPECT_NE(check.out.find("left; run 'vdt renew'"), std::string::npos) << check.out;

  RunRecord r = run();
  EXPECT_TRUE(r.done) << r.lastStatus;
  // The game already holds number 1, so nothing is applied and the run ends with status 21.
  EXPECT_EQ(r.lastStatus, msg(21));
  EXPECT_EQ(fx_.readGame("spatch.inf"), versionBytes(1));
}

TEST_F(SignedRunTest, ASignatureTheServerNoLongerHasIsMissingNotBad) {
  ASSERT_TRUE(run().done);  // leaves a copy of the signature
  ASSERT_NO_FATAL_FAILURE(makeTree(work_.file("tree2"), {{"b.txt", "new b"}}));
  ASSERT_NO_FATAL_FAILURE(vdtOk({"create", work_.file("up2.vpt"), work_.file("tree2")}));
  // --unsigned publishes number 2 and leaves no signature on the server, as the 404 in the log
  // shows.
  ASSERT_NO_FATAL_FAILURE(vdtOk({"publish", work_.file("up2.vpt"), "--number", "2", "--web",
                                 webDir(), "--ftp", ftpDir(), "--unsigned"}));
  RunRecord r = run();
  EXPECT_FALSE(r.done);
  // The local copy of the earlier signature does not count: the run reports the signature as
  // missing, the same status as when it is removed.
  EXPECT_EQ(r.lastStatus, msg(80));
  EXPECT_NE(runLog().find("the server answered HTTP 404 for patch_manifest.txt.minisig"),
            std::string::npos)
      << runLog();
  // Number 2 is not applied.
  EXPECT_EQ(fx_.readGame("spatch.inf"), versionBytes(1));
}

TEST_F(SignedRunTest, VerifyManifestReadsThePatchList) {
  // The same spoiled list as TamperedListLine, checked by vdt instead of the client.
  fx_.putFtp("evil.vpt", readFile(fx_.ftp("up1.vpt")));
  fx_.putWeb("patch2.txt", "1 up1.vpt\n1 evil.vpt\n");
  VdtResult check = vdt({"verify-manifest", manifest(), "-p", work_.file("op.pub")});
  EXPECT_EQ(check.status, 1);
  EXPECT_NE(check.out.find("list line '1 evil.vpt' is not in the manifest"), std::string::npos)
      << check.out;
}

// The manifest gives every pending size, so with the FTP server down the
// mirror delivers everything; a file the mirror lacks still comes from FTP.
TEST_F(SignedRunTest, MirrorsStandInForTheFtpServer) {
  const std::string mirrorDir = work_.file("mirror");
  fs::create_directories(mirrorDir);
  HttpTestServer mirror;
  // A second HTTP server whose /m prefix serves mirrorDir, matching the --mirror-url given to
  // publish.
  ASSERT_TRUE(mirror.root(mirrorDir).prefix("/m").start());
  ASSERT_NO_FATAL_FAILURE(makeTree(work_.file("tree2"), {{"b.txt", "new b"}}));
  ASSERT_NO_FATAL_FAILURE(vdtOk({"create", work_.file("up2.vpt"), work_.file("tree2")}));
  ASSERT_NO_FATAL_FAILURE(vdtOk({"publish", work_.file("up2.vpt"), "--number", "2", "--web",
                                 webDir(), "--ftp", ftpDir(), "--key", work_.file("op.key"),
                                 "--mirror", mirrorDir, "--mirror-url",
                                 "http://" + mirror.hostPort() + "/m"}));
  EXPECT_TRUE(fs::exists(mirrorDir + "/up1.vpt"));  // the earlier listed file too

  // The mirror lacks up2.vpt: the FTP server is contacted for it alone.
  const std::string up2 = readFile(mirrorDir + "/up2.vpt");
  // With up2.vpt gone from the mirror and the FTP server still running, the run must still reach
  // number 2.
  fs::remove(mirrorDir + "/up2.vpt");
  RunRecord r = run();
  ASSERT_TRUE(r.done) << r.lastStatus;
  EXPECT_EQ(fx_.readGame("spatch.inf"), versionBytes(2));

  // FTP down, every file on the mirror: the run completes.
  ASSERT_TRUE(writeFile(mirrorDir + "/up2.vpt", up2));
  // Back to the starting state, so the next run has to apply both numbers again.
  fx_.putGame("sdata.vdt", archive20({{"a.txt", "old a"}, {"b.txt", "old b"}}));
  fs::remove(fx_.game("spatch.inf"));
  // From here only the mirror can deliver files.
  fx_.ftpServer().stop();
  r = run();
  EXPECT_TRUE(r.done) << r.lastStatus;
  Contents contents;
  ASSERT_TRUE(readArchive(fx_.game("sdata.vdt"), &contents));
  EXPECT_EQ(contents, (Contents{{"a.txt", "new a"}, {"b.txt", "new b"}}));
  EXPECT_EQ(fx_.readGame("spatch.inf"), versionBytes(2));
  // The log must have no FTP connection attempt at all.
  EXPECT_EQ(runLog().find("connection attempt"), std::string::npos) << runLog();
}

TEST_F(SignedRunTest, ARefusedFtpConnectionIsTriedAgain) {
  // With FTP down from the start and no mirror, the run cannot fetch number 1.
  fx_.ftpServer().stop();
  RunRecord r = run();
  EXPECT_FALSE(r.done);
  EXPECT_EQ(r.lastStatus, msg(45));
  // Exactly one message box is shown.
  ASSERT_EQ(r.boxes.size(), 1u);
  EXPECT_EQ(r.boxes[0].text, msg(19));
  // The default limits set how many connection attempts are made, and the log must report the last
  // one as N of N.
  const int attempts = TransferLimits().attempts;
  EXPECT_GT(attempts, 1);
  EXPECT_NE(runLog().find("connection attempt " + std::to_string(attempts) + " of " +
                          std::to_string(attempts) + " failed (refused or unreachable)"),
            std::string::npos)
      << runLog();
}

// The drill: a client built with both keys, the switch to the next key, a
// leaked old key's huge sequence, and the old key retired for good.
TEST_F(SignedRunTest, KeyRotationKeepsPlayersPatching) {
  ASSERT_NO_FATAL_FAILURE(
      vdtOk({"keygen", "-p", work_.file("next.pub"), "-s", work_.file("next.key")}));
  const std::string nextKey = readFile(work_.file("next.pub"));
  const std::string oldId = keyId(publicKey_);
  // A client holding both keys takes number 1, which the old key signed.
  ASSERT_TRUE(run(publicKey_, nextKey).done);

  // Signing with the next key needs saying so; then both-key clients follow.
  ASSERT_NO_FATAL_FAILURE(makeTree(work_.file("tree2"), {{"b.txt", "new b"}}));
  ASSERT_NO_FATAL_FAILURE(vdtOk({"create", work_.file("up2.vpt"), work_.file("tree2")}));
  std::vector<std::string> publish2 = {"publish", work_.file("up2.vpt"), "--number", "2",
                                       "--web", webDir(), "--ftp", ftpDir(), "--key",
                                       work_.file("next.key")};
  // Signing number 2 with the next key fails while the published manifest is signed by the old
  // key, and the error names the old key's id.
  VdtResult refused = vdt(publish2);
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("signed with key " + oldId), std::string::npos) << refused.err;
  // --rotate-key permits the switch.
  publish2.push_back("--rotate-key");
  ASSERT_NO_FATAL_FAILURE(vdtOk(publish2));
  RunRecord r = run(publicKey_, nextKey);
  EXPECT_TRUE(r.done) << r.lastStatus;
  EXPECT_EQ(fx_.readGame("spatch.inf"), versionBytes(2));

  // The leaked old key signs a huge sequence; the next key still publishes.
  const std::string genuine = readFile(manifest());
  const std::string genuineSignature = readFile(manifest() + ".minisig");
  // The old key signs a manifest with a far higher sequence, and the run still completes.
  ASSERT_TRUE(writeFile(manifest(), replaceLine(genuine, "sequence ", "sequence 999999999")));
  ASSERT_NO_FATAL_FAILURE(vdtOk({"sign", manifest(), "-s", work_.file("op.key")}));
  ASSERT_TRUE(run(publicKey_, nextKey).done);
  fx_.putWeb("patch_manifest.txt", genuine);
  fx_.putWeb("patch_manifest.txt.minisig", genuineSignature);
  // renew signs with the next key and marks the old key's id as retired.
  ASSERT_NO_FATAL_FAILURE(
      vdtOk({"renew", "--web", webDir(), "--key", work_.file("next.key"), "--retire-key", oldId}));
  // The next key's lower sequence is still taken after the old key's 999999999, since sequences
  // are kept per key.
  r = run(publicKey_, nextKey);
  EXPECT_TRUE(r.done) << r.lastStatus;
  // The client records the retirement in its sequence file.
  EXPECT_NE(fx_.readGame("spatch.inf.seq").find("retired " + oldId), std::string::npos);

  // Retired: the old key is refused for good, whatever it signs.
  ASSERT_TRUE(writeFile(manifest(), replaceLine(readFile(manifest()), "sequence ",
                                                "sequence 2000000000")));
  // Even a sequence higher than any before, signed by the retired key, is now refused.
  ASSERT_NO_FATAL_FAILURE(vdtOk({"sign", manifest(), "-s", work_.file("op.key")}));
  r = run(publicKey_, nextKey);
  EXPECT_FALSE(r.done);
  EXPECT_EQ(r.lastStatus, msg(81));
  EXPECT_NE(runLog().find("signed with key " + oldId + ", which a later manifest retired"),
            std::string::npos);
}

}  // namespace
}  // namespace corvanth
