// The repair run and the repair offer over real loopback servers: vdt
// publishes the entry store and the index, the client repairs every kind of
// damage to the index's content exactly, fetching only what differs, and
// refuses a mirror's wrong bytes for the next source.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "archive/archive_index.h"
#include "archive/archive_writer.h"
#include "game_fixture.h"
#include "support/archive_builder.h"
#include "support/temp_dir.h"
#include "vdt_call.h"

namespace corvanth {
namespace {

namespace fs = std::filesystem;
using tools_test::vdt;
using tools_test::vdtOk;

std::vector<uint8_t> bytesOf(const std::string& s) { return {s.begin(), s.end()}; }

// The release: plain, enciphered and directory entries, one large.
std::vector<uint8_t> releaseArchive() {
  ArchiveWriter w;
  w.addFile("a.txt", bytesOf("hello, world"));
  w.addFile("b.dat", bytesOf(patternBytes(300000, 5)), EntryCipherMode::mixed, FLAG_CARRIED);
  w.addFile("c.vrm", bytesOf(patternBytes(4000, 6)), EntryCipherMode::light);
  w.addDirectory("maps");
  w.addFile("maps\\d.txt", bytesOf(patternBytes(3000, 7)));
  return w.finish();
}

// The number of store files requested in a server's request log.
int storeRequests(const std::string& log) {
  int count = 0;
  for (size_t at = log.find("/entries/"); at != std::string::npos;
       at = log.find("/entries/", at + 1)) {
    ++count;
  }
  return count;
}

class RepairRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    release_ = releaseArchive();
    ASSERT_TRUE(writeFile(logs_.file("release.vdt"), release_));
    game_.publish("");
    ASSERT_NO_FATAL_FAILURE(
        vdtOk({"publish", "--full-archive", logs_.file("release.vdt"), "--web", game_.web("")}));
    ASSERT_TRUE(readArchive(logs_.file("release.vdt"), &expected_));
  }

  void startServers() {
    game_.webServer().requestLog(logs_.file("web.log"));
    ASSERT_TRUE(game_.startServers());
  }

  RunRecord run(bool repair, std::vector<BoxAnswer> answers = {}) {
    RunOptions options;
    options.webHost = game_.webHost();
    options.ftpHost = game_.ftpHost();
    options.repair = repair;
    options.answers = std::move(answers);
    return runClient(game_.gameDir(), options);
  }

  // The game's archive holds exactly the index's content, directory
  // entries and flags included.
  void expectRepaired(const std::string& what) {
    Contents contents;
    EXPECT_TRUE(readArchive(game_.game("sdata.vdt"), &contents)) << what;
    EXPECT_EQ(contents, expected_) << what;
    tools_test::VdtResult verified =
        vdt({"verify", "--index", game_.web(kArchiveIndexName), game_.game("sdata.vdt")});
    EXPECT_EQ(verified.status, 0) << what << "\n" << verified.out;
  }

  TempDir logs_;
  GameFixture game_;
  std::vector<uint8_t> release_;
  Contents expected_;
};

struct Damage {
  const char* what;
  void (*make)(std::vector<uint8_t>* archive);  // null: the archive is deleted
  int fetched;  // store files fetched; -1: every entry of the index
};

// Offsets of entry data inside the release archive, in the order written.
constexpr size_t kHeader = 46;
constexpr size_t kBAt = kHeader + 12;  // after a.txt's 12 bytes

const Damage kDamages[] = {
    {"zeroed entry",
     [](std::vector<uint8_t>* a) { std::fill(a->begin() + kBAt, a->begin() + kBAt + 300000, 0); },
     1},
    {"flipped byte", [](std::vector<uint8_t>* a) { (*a)[kBAt + 777] ^= 0x10; }, 1},
    {"an entry left out and a stray entry",
     [](std::vector<uint8_t>* a) {
       ArchiveWriter w;
       w.addFile("a.txt", bytesOf("hello, world"));
       w.addFile("b.dat", bytesOf(patternBytes(300000, 5)), EntryCipherMode::mixed, FLAG_CARRIED);
       w.addFile("stray.txt", bytesOf("not published"));
       w.addDirectory("maps");
       w.addFile("maps\\d.txt", bytesOf(patternBytes(3000, 7)));
       *a = w.finish();
     },
     1},
    {"file cut short", [](std::vector<uint8_t>* a) { a->resize(a->size() / 2); }, -1},
    {"table gone",
     [](std::vector<uint8_t>* a) { std::fill(a->end() - 40, a->end(), 0); }, -1},
    {"deleted archive", nullptr, -1},
};

TEST_F(RepairRunTest, EveryDamageIsRepairedFetchingOnlyWhatDiffers) {
  ASSERT_NO_FATAL_FAILURE(startServers());
  size_t requestsBefore = 0;
  for (const Damage& d : kDamages) {
    std::vector<uint8_t> damaged = release_;
    fs::remove(game_.game("sdata.vdt"));
    if (d.make != nullptr) {
      d.make(&damaged);
      ASSERT_TRUE(writeFile(game_.game("sdata.vdt"), damaged)) << d.what;
    }
    RunRecord record = run(true);
    EXPECT_TRUE(record.completed) << d.what << ": " << record.lastStatus;
    EXPECT_FALSE(record.done) << d.what;  // the game is started by a patch run
    EXPECT_FALSE(game_.inGame(kArchiveIndexName)) << d.what;
    ASSERT_NO_FATAL_FAILURE(expectRepaired(d.what));
    const int requests = storeRequests(readFile(logs_.file("web.log")));
    const int fetched = requests - static_cast<int>(requestsBefore);
    requestsBefore = static_cast<size_t>(requests);
    // Every entry but the directory, which has no content to fetch.
    EXPECT_EQ(fetched, d.fetched >= 0 ? d.fetched : 4) << d.what;
  }
  // A clean archive is checked and left alone, and the completion of the
  // next patch run says when that was.
  RunRecord again = run(true);
  EXPECT_TRUE(again.completed);
  EXPECT_EQ(again.lastStatus, msg(136));
  RunRecord patchRun = run(false);
  EXPECT_TRUE(patchRun.done);
  EXPECT_EQ(patchRun.lastStatus.find(msg(21) + " Last full check of the game data: "), 0u)
      << patchRun.lastStatus;
}

TEST_F(RepairRunTest, AMirrorsWrongByteIsRefusedAndTheWebServerAsked) {
  // The mirror holds the store with one byte of b.dat's content changed.
  const std::string mirrorDir = logs_.file("mirror");
  fs::create_directories(mirrorDir);
  fs::copy(game_.web("entries"), mirrorDir + "/entries", fs::copy_options::recursive);
  int altered = 0;
  for (const auto& e : fs::recursive_directory_iterator(mirrorDir)) {
    if (e.is_regular_file() && fs::file_size(e.path()) == 300000) {
      std::string bytes = readFile(e.path().string());
      bytes[1000] ^= 1;
      ASSERT_TRUE(writeFile(e.path().string(), bytes));
      ++altered;
    }
  }
  ASSERT_EQ(altered, 1);
  HttpTestServer mirror;
  ASSERT_TRUE(mirror.root(mirrorDir).prefix("/m").requestLog(logs_.file("mirror.log")).start());
  game_.putWeb("mirrors.txt", "http://" + mirror.hostPort() + "/m\n");
  ASSERT_NO_FATAL_FAILURE(startServers());

  std::vector<uint8_t> damaged = release_;
  std::fill(damaged.begin() + kBAt, damaged.begin() + kBAt + 100, 0);  // b.dat
  damaged[kBAt + 300000 + 10] ^= 1;                                    // c.vrm
  ASSERT_TRUE(writeFile(game_.game("sdata.vdt"), damaged));
  RunRecord record = run(true);
  EXPECT_TRUE(record.completed) << record.lastStatus;
  ASSERT_NO_FATAL_FAILURE(expectRepaired("wrong byte on the mirror"));
  // Both from the mirror first; only the refused one from the web server.
  EXPECT_EQ(storeRequests(readFile(logs_.file("mirror.log"))), 2);
  EXPECT_EQ(storeRequests(readFile(logs_.file("web.log"))), 1);
  mirror.stop();
}

TEST_F(RepairRunTest, APatchRunOffersTheRepairAndGoesOn) {
  ASSERT_NO_FATAL_FAILURE(startServers());
  ArchiveWriter patch;
  patch.addFile("a.txt", bytesOf("patched"));
  ASSERT_TRUE(patch.writeTo(logs_.file("up1.vpt")));
  ASSERT_NO_FATAL_FAILURE(vdtOk({"publish", logs_.file("up1.vpt"), "--number", "1", "--web",
                                 game_.web(""), "--ftp", game_.ftp("")}));
  std::vector<uint8_t> damaged = release_;
  std::fill(damaged.end() - 40, damaged.end(), 0);  // the table

  // No: the old advice stands, and nothing changed.
  ASSERT_TRUE(writeFile(game_.game("sdata.vdt"), damaged));
  RunRecord declined = run(false, {BoxAnswer::no});
  ASSERT_FALSE(declined.boxes.empty());
  EXPECT_EQ(declined.boxes[0].text, msg(131, "sdata.vdt"));
  EXPECT_FALSE(declined.done);
  EXPECT_EQ(declined.lastStatus, msg(39, "sdata.vdt"));
  EXPECT_EQ(readFile(game_.game("sdata.vdt")), std::string(damaged.begin(), damaged.end()));

  // Yes: repaired, then patched, in the one run.
  RunRecord accepted = run(false, {BoxAnswer::yes});
  EXPECT_TRUE(accepted.done) << accepted.lastStatus;
  Contents contents;
  ASSERT_TRUE(readArchive(game_.game("sdata.vdt"), &contents));
  Contents expected = expected_;
  expected["a.txt"] = "patched";
  EXPECT_EQ(contents, expected);
  EXPECT_EQ(game_.readGame("spatch.inf").size(), 4u);
}

TEST_F(RepairRunTest, WithoutAnIndexOrAServerTheRepairRunSaysWhich) {
  // A server that publishes no index: the old advice, a reinstall.
  fs::remove(game_.web(kArchiveIndexName));
  game_.putWeb("patch_manifest.txt", "corvanth-manifest 1\nsequence 9\nexpires 4102444800\n");
  ASSERT_NO_FATAL_FAILURE(startServers());
  RunRecord record = run(true);
  EXPECT_FALSE(record.completed);
  EXPECT_EQ(record.lastStatus, msg(137, "sdata.vdt"));

  // No server at all: the connection, not a reinstall.
  RunOptions options;
  options.webHost = options.ftpHost = "127.0.0.1:" + std::to_string(unusedPort());
  options.repair = true;
  RunRecord unreachable = runClient(game_.gameDir(), options);
  EXPECT_FALSE(unreachable.completed);
  EXPECT_EQ(unreachable.lastStatus, msg(142));
}

}  // namespace
}  // namespace corvanth
