// Transfers against hostile servers and bad networks: drips, bodies held
// open, transfers cut short and continued, failures that a retry mends,
// names at the file-name limit, a proxy in the environment, mirrors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "client/patch_client.h"
#include "net/rate_text.h"
#include "net/staged_download.h"
#include "support/archive_builder.h"
#include "support/recording_dialog_host.h"
#include "support/temp_dir.h"
#include "support/test_servers.h"

namespace corvanth {
namespace {

constexpr const char* kPatchDirectory = "/patches";

// Where a continuation of onHand staged bytes asks the server to start: a
// little before their end, so that the repeated bytes prove it.
uint64_t resumeOffset(uint64_t onHand) { return onHand - std::min<uint64_t>((onHand + 1) / 2, 65536); }

// How many lines of a log contain needle.
int linesWith(const std::string& log, const std::string& needle) {
  int count = 0;
  size_t start = 0;
  for (size_t end; (end = log.find('\n', start)) != std::string::npos; start = end + 1) {
    if (log.substr(start, end - start).find(needle) != std::string::npos) ++count;
  }
  return count;
}

// Equal bytes, or where the first difference lies (files are large).
::testing::AssertionResult sameBytes(const std::string& got, const std::string& want) {
  if (got == want) return ::testing::AssertionSuccess();
  size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  return ::testing::AssertionFailure() << got.size() << " bytes where " << want.size()
                                       << " were wanted; the first difference at " << at;
}

// Sets or clears an environment variable for the life of the object.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    hadOld_ = old != nullptr;
    if (hadOld_) old_ = old;
    if (value != nullptr) ::setenv(name, value, 1);
    else ::unsetenv(name);
  }
  ~ScopedVariable() {
    if (hadOld_) ::setenv(name_, old_.c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  const char* name_;
  bool hadOld_ = false;
  std::string old_;
};

class TransferResilienceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(served_.path() + kPatchDirectory);
    archive_ = ArchiveBuilder().add("x.dat", patternBytes(300000, 3)).build().str();
    package_ = patternBytes(200000, 5);
    plain_ = patternBytes(150000, 9);
    put("p.vpt", archive_);
    put("p.cgz", package_);
    put("p.txt", plain_);
    fast(&client_);
    ASSERT_TRUE(client_.runLog().open(logs_.path(), ""));
  }

  // What the client's run log holds so far.
  std::string runLog() const { return readFile(logs_.file(RunLog::kFileName)); }

  // Limits that let the tests run in seconds.
  static void fast(PatchClient* client) {
    TransferLimits& limits = client->transferLimits();
    limits.firstPauseSeconds = 0.01;
    limits.floorWindowSeconds = 2;
    limits.stallSeconds = 5;
    limits.connectSeconds = 5;
  }

  void put(const std::string& name, const std::string& bytes) {
    ASSERT_TRUE(writeFile(served_.path() + kPatchDirectory + "/" + name, bytes));
  }

  // The client connected to ftp_ in the patch directory, listed.
  void openFtp(PatchClient* client) {
    client->bindControls(&host_);
    ASSERT_TRUE(client->openInternet());
    ASSERT_TRUE(client->connectFtp(ftp_.hostPort().c_str()));
    ASSERT_TRUE(client->changeFtpDirectory(kPatchDirectory));
    ASSERT_GT(client->listFtpDirectory(), 0);
  }

  bool downloadHttpFile(const char* name, uint64_t limit, const char* directory = kPatchDirectory) {
    return client_.downloadHttpFile(web_.hostPort().c_str(), directory, name, limit);
  }

  bool downloadHttp(PatchClient* client, const char* name) {
    return client->downloadHttpFile(web_.hostPort().c_str(), kPatchDirectory, name);
  }

  std::vector<std::string> stagedFiles() const {
    std::vector<std::string> staged;
    for (const std::string& name : filesIn(game_.path())) {
      if (name.rfind(".corvanth-", 0) == 0) staged.push_back(name);
    }
    return staged;
  }

  TempDir served_;
  TempDir logs_;
  TempDir game_;
  ScopedCurrentDir inGame_{game_.path()};
  HttpTestServer web_;
  FtpTestServer ftp_;
  RecordingDialogHost host_;
  PatchClient client_{Env::defaultEnv(), Language::usEnglish};
  std::string archive_, package_, plain_;
};

// A server that drips one byte a second is given up once the rate floor's
// window has passed, on every attempt; the web file stays as it was.
TEST_F(TransferResilienceTest, DripEndsAtTheRateFloor) {
  ASSERT_TRUE(web_.root(served_.path())
                  .fault(std::string(kPatchDirectory) + "/p.txt", "drip")
                  .requestLog(logs_.file("requests"))
                  .start());
  client_.transferLimits().attempts = 2;
  client_.bindControls(&host_);
  ASSERT_TRUE(client_.openInternet());
  ASSERT_TRUE(writeFile(game_.file("p.txt"), "OLD"));
  EXPECT_FALSE(downloadHttp(&client_, "p.txt"));
  EXPECT_EQ(readFile(game_.file("p.txt")), "OLD");
  EXPECT_EQ(linesWith(readFile(logs_.file("requests")), "GET"), 2);
  // The run log says why each attempt failed.
  EXPECT_EQ(linesWith(runLog(), "the average rate fell under the floor"), 2) << runLog();
}

// A body followed by an open connection is complete with its last byte.
TEST_F(TransferResilienceTest, BodyHeldOpenCompletesAtOnce) {
  ASSERT_TRUE(web_.root(served_.path())
                  .fault(std::string(kPatchDirectory) + "/p.txt", "hold-open")
                  .start());
  client_.bindControls(&host_);
  ASSERT_TRUE(client_.openInternet());
  ASSERT_TRUE(downloadHttp(&client_, "p.txt"));
  EXPECT_TRUE(sameBytes(readFile(game_.file("p.txt")), plain_));
  EXPECT_TRUE(stagedFiles().empty());
}

// A 503 and then an answer: the retry gets the file.
TEST_F(TransferResilienceTest, ServerErrorIsRetried) {
  ASSERT_TRUE(web_.root(served_.path())
                  .fault(std::string(kPatchDirectory) + "/p.txt", "error-once")
                  .requestLog(logs_.file("requests"))
                  .start());
  client_.bindControls(&host_);
  ASSERT_TRUE(client_.openInternet());
  ASSERT_TRUE(downloadHttp(&client_, "p.txt"));
  EXPECT_TRUE(sameBytes(readFile(game_.file("p.txt")), plain_));
  EXPECT_EQ(linesWith(readFile(logs_.file("requests")), "GET"), 2);
  EXPECT_EQ(linesWith(runLog(), "transfer p.txt: attempt 1 of 4 from http://"), 1) << runLog();
  EXPECT_EQ(linesWith(runLog(), "/p.txt failed: network error (HTTP 503); 0 bytes on hand"), 1)
      << runLog();
}

// A 404 is an answer: asked once.
TEST_F(TransferResilienceTest, NotFoundIsNotRetried) {
  ASSERT_TRUE(web_.root(served_.path()).requestLog(logs_.file("requests")).start());
  client_.bindControls(&host_);
  ASSERT_TRUE(client_.openInternet());
  EXPECT_FALSE(downloadHttp(&client_, "absent.txt"));
  EXPECT_EQ(linesWith(readFile(logs_.file("requests")), "GET"), 1);
  EXPECT_EQ(linesWith(runLog(), "absent.txt failed: refused (HTTP 404)"), 1) << runLog();
}

// Cut at half: the rest comes from the first missing byte on, over HTTP
// (Range) and FTP (REST), for every kind of patch file.
TEST_F(TransferResilienceTest, CutAtHalfContinuesWithEveryByteRight) {
  struct Case {
    const char* name;
    const std::string* bytes;
  };
  const Case cases[] = {{"p.vpt", &archive_}, {"p.cgz", &package_}, {"p.txt", &plain_}};
  ftp_.root(served_.path()).commandLog(logs_.file("commands"));
  for (const Case& c : cases) ftp_.cutOnce(c.name, static_cast<int64_t>(c.bytes->size() / 2));
  ASSERT_TRUE(ftp_.start());
  HttpTestServer& web = web_.root(served_.path()).requestLog(logs_.file("requests"));
  for (const Case& c : cases) web.fault(std::string(kPatchDirectory) + "/" + c.name, "cut-once");
  ASSERT_TRUE(web.start());
  openFtp(&client_);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string half = std::to_string(resumeOffset(c.bytes->size() / 2));
    // FTP.
    if (std::string(c.name).ends_with(".vpt")) {
      ASSERT_TRUE(client_.downloadFtpPatch(c.name));
      std::span<const uint8_t> bytes = client_.keptPatchArchives().front()->bytes();
      EXPECT_TRUE(sameBytes(std::string(bytes.begin(), bytes.end()), *c.bytes));
    } else {
      ASSERT_TRUE(client_.downloadFtpFile(c.name));
      EXPECT_TRUE(sameBytes(readFile(game_.file(c.name)), *c.bytes));
      ASSERT_TRUE(std::filesystem::remove(game_.file(c.name)));
    }
    EXPECT_EQ(linesWith(readFile(logs_.file("commands")), "REST " + half), 1);
    // HTTP.
    client_.discardStagedDownloads();
    ASSERT_TRUE(downloadHttp(&client_, c.name));
    EXPECT_TRUE(sameBytes(readFile(game_.file(c.name)), *c.bytes));
    EXPECT_EQ(linesWith(readFile(logs_.file("requests")), "bytes=" + half + "-"), 1);
  }
}

// A run that fails keeps what arrived; the next run asks only for the rest,
// and a patch that arrived whole is not asked for again.
TEST_F(TransferResilienceTest, NextRunFetchesOnlyWhatItLacked) {
  const size_t cut = archive_.size() / 3;
  ASSERT_TRUE(ftp_.root(served_.path())
                  .cutOnce("p.vpt", static_cast<int64_t>(cut))
                  .commandLog(logs_.file("commands"))
                  .start());
  const std::string second = ArchiveBuilder().add("y.dat", "second").build().str();
  put("q.vpt", second);
  {
    PatchClient first(Env::defaultEnv(), Language::usEnglish);
    fast(&first);
    first.transferLimits().attempts = 1;  // the cut ends this run
    openFtp(&first);
    ASSERT_TRUE(first.downloadFtpPatch("q.vpt"));
    EXPECT_FALSE(first.downloadFtpPatch("p.vpt"));
  }
  PatchClient next(Env::defaultEnv(), Language::usEnglish);
  fast(&next);
  openFtp(&next);
  ASSERT_TRUE(next.downloadFtpPatch("q.vpt"));
  ASSERT_TRUE(next.downloadFtpPatch("p.vpt"));
  const auto& kept = next.keptPatchArchives();
  std::span<const uint8_t> newest = kept.front()->bytes();
  std::span<const uint8_t> oldest = kept.back()->bytes();
  EXPECT_TRUE(sameBytes(std::string(newest.begin(), newest.end()), archive_));
  EXPECT_TRUE(sameBytes(std::string(oldest.begin(), oldest.end()), second));
  std::string commands = readFile(logs_.file("commands"));
  EXPECT_EQ(linesWith(commands, "RETR q.vpt"), 1);
  EXPECT_EQ(linesWith(commands, "RETR p.vpt"), 2);
  EXPECT_EQ(linesWith(commands, "REST " + std::to_string(resumeOffset(cut))), 1);
  // Once the version is recorded, nothing staged is left.
  EXPECT_EQ(stagedFiles().size(), 4u);
  next.discardStagedDownloads();
  EXPECT_TRUE(filesIn(game_.path()).empty());
}

// Servers that do not continue where they are asked, and files that changed
// in place keeping their size: a resume ends with every byte the server's
// file has now, fetched anew, never a splice of old and new bytes.
TEST_F(TransferResilienceTest, ResumeThatCannotBeProvenStartsOver) {
  const size_t half = plain_.size() / 2;
  ASSERT_TRUE(ftp_.root(served_.path())
                  .cutOnce("p.txt", static_cast<int64_t>(half))
                  .ignoreRest("p.txt")
                  .changeAfterCut("p.cgz", static_cast<int64_t>(package_.size() / 2))
                  .commandLog(logs_.file("commands"))
                  .start());
  const std::string web = std::string(kPatchDirectory) + "/";
  ASSERT_TRUE(web_.root(served_.path())
                  .fault(web + "range.bin", "ignore-range")
                  .fault(web + "changed.bin", "changed-same-size")
                  .fault(web + "silent.bin", "changed-no-validator")
                  .requestLog(logs_.file("requests"))
                  .start());
  for (const char* name : {"range.bin", "changed.bin", "silent.bin"}) put(name, plain_);
  openFtp(&client_);
  struct Case {
    const char* name;
    bool ftp;
    const char* why;  // the run log's reason for starting over; "" for none
  };
  const Case cases[] = {
      {"p.txt", true, "p.txt: attempt 2 of 4 from the FTP server failed: the server's bytes "
                      "do not continue"},  // REST ignored: the overlap tells
      {"p.cgz", true, "p.cgz: attempt 2 of 4 from the FTP server failed: the server cannot "
                      "continue"},  // MDTM changed
      {"range.bin", false, ""},    // 200 for a Range: the whole file at once
      {"changed.bin", false, ""},  // If-Range with the old ETag: 200, the whole file
      {"silent.bin", false, "do not continue the staged ones (HTTP 206)"},  // only the bytes tell
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (std::string(c.name) == "range.bin") {
      // Staged bytes of an earlier run, synced and recorded.
      StagedDownload staged(Env::defaultEnv(), c.name);
      ASSERT_TRUE(staged.open(plain_.size()));
      ASSERT_TRUE(staged.append(plain_.data(), half));
    }
    const bool fetched = c.ftp ? client_.downloadFtpFile(c.name) : downloadHttp(&client_, c.name);
    ASSERT_TRUE(fetched);
    const std::string server = readFile(served_.path() + kPatchDirectory + "/" + c.name);
    EXPECT_TRUE(sameBytes(readFile(game_.file(c.name)), server));
    const std::string log = runLog();
    // The first attempt was cut (range.bin's bytes were staged beforehand).
    const bool staged = std::string(c.name) == "range.bin";
    EXPECT_EQ(linesWith(log, std::string(c.name) + ": attempt 1 of"), staged ? 0 : 1) << log;
    if (*c.why != '\0') {
      EXPECT_EQ(linesWith(log, c.why), 1) << log;
    }
    EXPECT_EQ(linesWith(log, std::string(c.name) + ": attempt 2 of"), *c.why != '\0' ? 1 : 0);
  }
  // The changed files really changed: a splice would have been caught above.
  EXPECT_NE(readFile(game_.file("p.cgz")), package_);
  EXPECT_NE(readFile(game_.file("changed.bin")), plain_);
  EXPECT_TRUE(stagedFiles().empty());
}

// Bytes written after the last sync are never trusted: a staged archive of
// full length whose tail a power cut zeroed is continued from its synced
// length, proven, and ends whole.
TEST_F(TransferResilienceTest, UnsyncedStagedBytesAreFetchedAgain) {
  ASSERT_TRUE(ftp_.root(served_.path()).commandLog(logs_.file("commands")).start());
  openFtp(&client_);
  const size_t synced = archive_.size() / 2;
  {
    StagedDownload staged(Env::defaultEnv(), "p.vpt");
    ASSERT_TRUE(staged.open(archive_.size()));
    ASSERT_TRUE(staged.append(archive_.data(), synced));
  }  // closed: synced and recorded
  // The part file as the cut left it: full length, zeros after the sync.
  std::string onDisk = archive_.substr(0, synced) + std::string(archive_.size() - synced, '\0');
  ASSERT_TRUE(writeFile(game_.file(StagedDownload::partPathOf("p.vpt")), onDisk));
  ASSERT_TRUE(client_.downloadFtpPatch("p.vpt"));
  std::span<const uint8_t> bytes = client_.keptPatchArchives().front()->bytes();
  EXPECT_TRUE(sameBytes(std::string(bytes.begin(), bytes.end()), archive_));
  EXPECT_EQ(linesWith(readFile(logs_.file("commands")),
                      "REST " + std::to_string(resumeOffset(synced))), 1);
}

// Every file from the web server has a bound: a file one byte over it is
// refused as its size is announced, and so is one announced at 2^62 bytes
// and streamed; nothing of either is kept. A file at its bound arrives.
TEST_F(TransferResilienceTest, WebFilesOverTheirLimitAreRefusedWhileArriving) {
  ASSERT_TRUE(web_.root(served_.path()).requestLog(logs_.file("requests")).start());
  client_.bindControls(&host_);
  ASSERT_TRUE(client_.openInternet());
  struct Case {
    const char* name;
    uint64_t limit;
  };
  const Case cases[] = {{"gate.txt", kGateFileLimit},     {"notice.txt", kNoticeFileLimit},
                        {"list.txt", kPatchListLimit},    {"manifest.txt", kManifestLimit},
                        {"list.sig", kSignatureLimit}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = c.name;
    put(name, std::string(c.limit + 1, 'g'));
    put("at-" + name, std::string(c.limit, 'a'));
    const uint64_t before = client_.bytesFetched();
    EXPECT_FALSE(downloadHttpFile(c.name, c.limit));
    EXPECT_EQ(client_.lastFetchFailure().kind, FailureKind::tooLarge);
    EXPECT_EQ(client_.bytesFetched(), before);  // refused at the headers
    EXPECT_FALSE(downloadHttpFile(c.name, c.limit, "/fault/huge"));
    EXPECT_EQ(client_.lastFetchFailure().kind, FailureKind::tooLarge);
    EXPECT_TRUE(filesIn(game_.path()).empty()) << "kept: " << filesIn(game_.path()).front();
    ASSERT_TRUE(downloadHttpFile(("at-" + name).c_str(), c.limit));
    EXPECT_EQ(readFile(game_.file("at-" + name)).size(), c.limit);
    std::filesystem::remove(game_.file("at-" + name));
  }
  // mirrors.txt: the list is not used, and the run goes on with FTP alone.
  put(MirrorList::kFileName, std::string(kMirrorListLimit + 1, 'm'));
  EXPECT_FALSE(client_.loadMirrorList(web_.hostPort().c_str(), kPatchDirectory));
  EXPECT_NE(runLog().find("mirrors.txt: refused, over its limit"), std::string::npos);
}

// A symbolic link in the server's directory serves its target: its listed
// size (the link's own length in a LIST line) gives way to the target's,
// asked with SIZE, and the file arrives whole, with MLSD or with LIST.
TEST_F(TransferResilienceTest, LinkInTheFtpListingIsFollowedToItsTarget) {
  std::filesystem::create_symlink("p.txt", served_.path() + kPatchDirectory + "/link.txt");
  for (bool list : {false, true}) {
    SCOPED_TRACE(list ? "LIST" : "MLSD");
    FtpTestServer ftp;
    ftp.root(served_.path());
    if (list) ftp.noMlsd();
    ASSERT_TRUE(ftp.start());
    PatchClient client(Env::defaultEnv(), Language::usEnglish);
    fast(&client);
    client.bindControls(&host_);
    ASSERT_TRUE(client.openInternet());
    ASSERT_TRUE(client.connectFtp(ftp.hostPort().c_str()));
    ASSERT_TRUE(client.changeFtpDirectory(kPatchDirectory));
    ASSERT_GT(client.listFtpDirectory(), 0);
    EXPECT_EQ(client.serverListing().sizeOf("link.txt"), static_cast<int32_t>(plain_.size()));
    ASSERT_TRUE(client.downloadFtpFile("link.txt"));
    EXPECT_TRUE(sameBytes(readFile(game_.file("link.txt")), plain_));
    std::filesystem::remove(game_.file("link.txt"));
  }
}

// What a crash between a commit's rename and its sidecar's deletion leaves
// is swept; a staging with both files stays for its next attempt.
TEST_F(TransferResilienceTest, StagingLeftoversAreSweptWholeOnly) {
  struct Case {
    const char* name;
    bool part, sidecar;
    bool kept;
  };
  const Case cases[] = {{"a.txt", false, true, false},
                        {"b.txt", true, false, false},
                        {"c.txt", true, true, true}};
  for (const Case& c : cases) {
    if (c.part) {
      ASSERT_TRUE(writeFile(StagedDownload::partPathOf(c.name), "part"));
    }
    if (c.sidecar) {
      ASSERT_TRUE(writeFile(StagedDownload::sizePathOf(c.name), "9\n4\n\n" + std::string(c.name)));
    }
    StagedDownload::sweepLeftover(Env::defaultEnv(), c.name);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fileExists(StagedDownload::partPathOf(c.name)), c.kept);
    EXPECT_EQ(fileExists(StagedDownload::sizePathOf(c.name)), c.kept);
  }
}

// A link planted at a staging name is removed, not written or continued
// through: dangling (the part file would be created at its target) or
// pointing at a file a sidecar claims as staged bytes.
TEST_F(TransferResilienceTest, StagingNeverGoesThroughALink) {
  ASSERT_TRUE(ftp_.root(served_.path()).start());
  openFtp(&client_);
  TempDir outside;
  ASSERT_TRUE(writeFile(outside.file("theirs"), plain_.substr(0, 1000)));
  struct Case {
    const char* name;
    std::string target;  // what the part file's link points at
    bool sidecar;        // a sidecar claims the link's bytes as staged
  };
  const Case cases[] = {
      {"p.txt", outside.file("created"), false},
      {"p.cgz", outside.file("theirs"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::create_symlink(c.target, StagedDownload::partPathOf(c.name));
    if (c.sidecar) {
      ASSERT_TRUE(writeFile(StagedDownload::sizePathOf(c.name),
                            std::to_string(package_.size()) + "\n" + c.name));
    }
    ASSERT_TRUE(client_.downloadFtpFile(c.name));
  }
  EXPECT_TRUE(sameBytes(readFile(game_.file("p.txt")), plain_));
  EXPECT_EQ(filesIn(outside.path()), std::vector<std::string>{"theirs"});
  EXPECT_EQ(readFile(outside.file("theirs")), plain_.substr(0, 1000));
  EXPECT_TRUE(stagedFiles().empty());
}

// A name at the file-name limit is staged under a short name of its own.
TEST_F(TransferResilienceTest, NameOf255BytesDownloads) {
  const std::string longName = std::string(251, 'n') + ".cgz";
  ASSERT_EQ(longName.size(), 255u);
  put(longName, package_);
  const std::string longPatch = std::string(251, 'v') + ".vpt";
  put(longPatch, archive_);
  ASSERT_TRUE(ftp_.root(served_.path()).start());
  openFtp(&client_);
  ASSERT_TRUE(client_.downloadFtpFile(longName.c_str()));
  EXPECT_TRUE(sameBytes(readFile(game_.file(longName)), package_));
  ASSERT_TRUE(client_.downloadFtpPatch(longPatch.c_str()));
  EXPECT_EQ(StagedDownload::partPathOf(longPatch).size(), 31u);
}

// An HTTP proxy in the environment does not stand between the client and
// the FTP server: the listing and the file are the server's.
TEST_F(TransferResilienceTest, ProxyInTheEnvironmentDoesNotBreakFtp) {
  HttpProxyTestServer proxy;
  ASSERT_TRUE(proxy.requestLog(logs_.file("proxy")).start());
  ASSERT_TRUE(ftp_.root(served_.path()).start());
  const std::string address = "http://" + proxy.hostPort();
  ScopedVariable noProxy("no_proxy", nullptr), noProxyUpper("NO_PROXY", nullptr);
  ScopedVariable ftpProxy("ftp_proxy", address.c_str()), allProxy("all_proxy", address.c_str());
  ScopedVariable allProxyUpper("ALL_PROXY", address.c_str());
  PatchClient client(Env::defaultEnv(), Language::usEnglish);
  fast(&client);
  openFtp(&client);
  EXPECT_EQ(client.serverListing().sizeOf("p.txt"), static_cast<int32_t>(plain_.size()));
  ASSERT_TRUE(client.downloadFtpFile("p.txt"));
  EXPECT_TRUE(sameBytes(readFile(game_.file("p.txt")), plain_));
  EXPECT_EQ(readFile(logs_.file("proxy")), "");
}

// Mirrors come first, in order; one that fails is dropped and the next
// source continues; the FTP server is the last.
TEST_F(TransferResilienceTest, MirrorsInOrderWithFtpLast) {
  TempDir mirrorDir;
  ASSERT_TRUE(writeFile(mirrorDir.file("p.cgz"), package_));
  HttpTestServer mirror;
  ASSERT_TRUE(mirror.root(mirrorDir.path()).prefix("/m").requestLog(logs_.file("mirror")).start());
  ASSERT_TRUE(ftp_.root(served_.path()).commandLog(logs_.file("commands")).start());
  struct Case {
    const char* what;
    std::string list;
    const char* name;
    int mirrorGets;
    int ftpRetrs;
  };
  HttpTestServer stopped;
  ASSERT_TRUE(stopped.root(mirrorDir.path()).start());
  const std::string deadBase = "http://" + stopped.hostPort();
  stopped.stop();
  const Case cases[] = {
      {"a dead mirror, then a good one", deadBase + "\n# comment\nhttp://" + mirror.hostPort() + "/m/\n",
       "p.cgz", 1, 0},
      {"a mirror without the file", "http://" + mirror.hostPort() + "/m\n", "p.txt", 1, 1},
      {"only a dead mirror", deadBase + "\n", "p.cgz", 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir webDir;
    std::filesystem::create_directories(webDir.path() + kPatchDirectory);
    ASSERT_TRUE(writeFile(webDir.path() + kPatchDirectory + "/mirrors.txt", c.list));
    HttpTestServer web;
    ASSERT_TRUE(web.root(webDir.path()).start());
    std::filesystem::remove(logs_.file("mirror"));
    std::filesystem::remove(logs_.file("commands"));
    PatchClient client(Env::defaultEnv(), Language::usEnglish);
    fast(&client);
    openFtp(&client);
    ASSERT_TRUE(client.loadMirrorList(web.hostPort().c_str(), kPatchDirectory));
    ASSERT_TRUE(client.downloadFtpFile(c.name));
    EXPECT_TRUE(sameBytes(readFile(game_.file(c.name)),
                          readFile(served_.path() + kPatchDirectory + "/" + c.name)));
    EXPECT_EQ(linesWith(readFile(logs_.file("mirror")), "GET"), c.mirrorGets);
    EXPECT_EQ(linesWith(readFile(logs_.file("commands")), std::string("RETR ") + c.name),
              c.ftpRetrs);
    std::filesystem::remove(game_.file(c.name));
  }
}

// Without mirrors.txt, patch files come from the FTP server as before.
TEST_F(TransferResilienceTest, NoMirrorListMeansFtpOnly) {
  ASSERT_TRUE(web_.root(served_.path()).start());
  client_.bindControls(&host_);
  ASSERT_TRUE(client_.openInternet());
  EXPECT_FALSE(client_.loadMirrorList(web_.hostPort().c_str(), kPatchDirectory));
  EXPECT_TRUE(filesIn(game_.path()).empty());
}

TEST(RateText, ReadsBytesPerSecondWithBinaryUnits) {
  struct Case {
    const char* text;
    bool ok;
    uint64_t rate;
  };
  const Case cases[] = {
      {"2M", true, 2u << 20},       {"512k", true, 512u << 10}, {"1.5M", true, 1572864},
      {"100000", true, 100000},     {"8MB/s", true, 8u << 20},  {"1G", true, 1u << 30},
      {"0", false, 0},              {"", false, 0},             {"fast", false, 0},
      {"2X", false, 0},             {"-1M", false, 0},          {"2M extra", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    uint64_t rate = 7;
    EXPECT_EQ(parseRate(c.text, &rate), c.ok);
    EXPECT_EQ(rate, c.ok ? c.rate : 7u);
  }
}

}  // namespace
}  // namespace corvanth
