// Files another program holds: each run ends with the text that names the
// file and says another program uses it, never "damaged", "disk space" or
// "internet connection"; nothing is damaged and the version stays. A
// version file that takes no new number ends the run, and the log says so.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <string>

#include "client/patch_client.h"
#include "game_fixture.h"
#include "platform/failure.h"

namespace corvanth {
namespace {

// The calls HoldingEnv fails on its path.
enum HeldCalls : unsigned {
  kReadWriteOpens = 1,       // the archive's save
  kOpens = 2 | kReadWriteOpens,
  kRenamesAndDeletes = 4,    // a replacement onto the path
};

// Fails the chosen calls on one path as the system's Env does once its
// retries are spent: the call fails and records kind for the path.
class HoldingEnv : public EnvWrapper {
 public:
  HoldingEnv(std::string path, unsigned calls, FailureKind kind)
      : EnvWrapper(Env::defaultEnv()), path_(std::move(path)), calls_(calls), kind_(kind) {}

  std::unique_ptr<RandomFile> openRead(const std::string& path) override {
    if (holds(path, kOpens)) return nullptr;
    return target()->openRead(path);
  }
  std::unique_ptr<RandomFile> openReadWrite(const std::string& path, WriteMode mode) override {
    if (holds(path, kReadWriteOpens)) return nullptr;
    return target()->openReadWrite(path, mode);
  }
  std::unique_ptr<MappedFile> mapReadOnly(const std::string& path) override {
    if (holds(path, kOpens)) return nullptr;
    return target()->mapReadOnly(path);
  }
  bool renameFile(const std::string& from, const std::string& to) override {
    if (holds(to, kRenamesAndDeletes)) return false;
    return target()->renameFile(from, to);
  }
  bool renameUnsynced(const std::string& from, const std::string& to) override {
    if (holds(to, kRenamesAndDeletes)) return false;
    return target()->renameUnsynced(from, to);
  }
  bool deleteFile(const std::string& path) override {
    if (holds(path, kRenamesAndDeletes)) return false;
    return target()->deleteFile(path);
  }

 private:
  // True, with the failure recorded, when a call of kind call on path fails.
  bool holds(const std::string& path, unsigned call) {
    if (path != path_ || (calls_ & call) != call) return false;
    setLastFileFailure(kind_, 32, path_);
    return true;
  }

  std::string path_;
  unsigned calls_;
  FailureKind kind_;
};

class HeldFile : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fx.startServers());
    fx.putGame("sdata.vdt", base);
    fx.putGame("spatch.inf", versionBytes(0));
    fx.putFtp("a.vpt", archive20({{"x.dat", "patched"}}));
    fx.putFtp("pack.cgz", packageBytes({{true, "maps", ""}, {false, "maps/m1.txt", "map"}}));
    fx.putFtp("b.txt", "plain file");
    fx.publish("1 a.vpt\n2 pack.cgz\n3 b.txt\n");
  }

  RunRecord run(Env* env) {
    RunOptions options;
    options.webHost = fx.webHost();
    options.ftpHost = fx.ftpHost();
    options.env = env;
    return runClient(fx.gameDir(), options);
  }

  // The run ended with text in the status line and in its one last box,
  // and no box said the file could not be written.
  static void expectEndedWith(const RunRecord& r, const std::string& text) {
    EXPECT_FALSE(r.done);
    EXPECT_FALSE(r.completed);
    EXPECT_EQ(r.lastStatus, text);
    ASSERT_FALSE(r.boxes.empty());
    EXPECT_EQ(r.boxes.back().text, text);
    EXPECT_EQ(r.boxes.back().caption, msg(18));
    for (const auto& box : r.boxes) EXPECT_NE(box.caption, msg(31)) << box.text;
  }

  GameFixture fx;
  const std::string base = archive20({{"x.dat", "base"}});
};

TEST_F(HeldFile, EachHeldFileIsNamedAsInUseAndNothingIsDamaged) {
  struct Case {
    const char* what;
    const char* path;  // as the client names it
    unsigned calls;
    bool archivePatched;  // the save came before the held file
  };
  const Case cases[] = {
      {"the archive at the save", "sdata.vdt", kReadWriteOpens, false},
      {"a plain patch file's target", "b.txt", kOpens | kRenamesAndDeletes, false},
      {"a file a package replaces", "maps/m1.txt", kOpens | kRenamesAndDeletes, false},
      {"the version file", "spatch.inf", kRenamesAndDeletes, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fx.putGame("sdata.vdt", base);
    HoldingEnv env(c.path, c.calls, FailureKind::inUse);
    RunRecord r = run(&env);
    expectEndedWith(r, msg(90, c.path));
    EXPECT_EQ(fx.readGame("spatch.inf"), versionBytes(0));
    Contents have;
    ASSERT_TRUE(readArchive(fx.game("sdata.vdt"), &have));
    EXPECT_EQ(have.at("x.dat"), c.archivePatched ? "patched" : "base");
    const std::string log = fx.readGame(RunLog::kFileName);
    EXPECT_NE(log.find(std::string(c.path) + ": in use by another program"), std::string::npos)
        << log;
  }
}

TEST_F(HeldFile, AVersionFileThatTakesNoNumberEndsTheRun) {
  struct Case {
    const char* what;
    FailureKind kind;
    int message;
  } cases[] = {{"held", FailureKind::inUse, 90},
               {"read-only", FailureKind::readOnly, 103},
               {"a write error", FailureKind::ioError, 102},
               {"a folder gone", FailureKind::missing, 91}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fx.putGame("sdata.vdt", base);
    HoldingEnv env("spatch.inf", kRenamesAndDeletes, c.kind);
    RunRecord r = run(&env);
    expectEndedWith(r, msg(c.message, "spatch.inf"));
    EXPECT_EQ(fx.readGame("spatch.inf"), versionBytes(0));
    const std::string log = fx.readGame(RunLog::kFileName);
    EXPECT_NE(log.find("version 3 not recorded: spatch.inf still says 0"), std::string::npos)
        << log;
    EXPECT_EQ(log.find("version 3 recorded"), std::string::npos) << log;
    EXPECT_EQ(log.find("run completed"), std::string::npos) << log;
  }
}

// Another process's lock on the archive is what a backup tool's is on Linux.
TEST_F(HeldFile, AnArchiveLockedByAnotherProcessIsInUseNotDamaged) {
  int ready[2];
  int release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  const std::string path = fx.game("sdata.vdt");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(release[1]);  // or its own copy would keep the read below from ending
    close(ready[0]);
    int fd = open(path.c_str(), O_RDONLY);
    char byte = fd >= 0 && flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
    (void)!write(ready[1], &byte, 1);
    (void)!read(release[0], &byte, 1);  // until the parent closes its end
    _exit(0);
  }
  close(ready[1]);
  close(release[0]);
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  ASSERT_EQ(byte, 'y');
  ASSERT_EQ(Env::defaultEnv()->openRead(path), nullptr);  // the lock is in place

  RunRecord r = run(nullptr);
  close(release[1]);
  int status = 0;
  waitpid(child, &status, 0);
  close(ready[0]);

  expectEndedWith(r, msg(90, "sdata.vdt"));
  EXPECT_EQ(fx.readGame("sdata.vdt"), base);
  EXPECT_EQ(fx.readGame("spatch.inf"), versionBytes(0));
  // Once the lock is gone, the same game patches.
  RunRecord again = run(nullptr);
  EXPECT_TRUE(again.completed) << again.lastStatus;
  EXPECT_EQ(fx.readGame("spatch.inf"), versionBytes(3));
}

}  // namespace
}  // namespace corvanth
