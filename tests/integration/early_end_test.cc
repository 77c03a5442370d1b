// Every early end of a run says what went wrong and what to do, in the
// status line and in a box; the checks before the first download stop the
// run before anything is fetched; the operator's notices are shown in the
// right characters and without control sequences.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "client/patch_client.h"
#include "game_fixture.h"
#include "client/operator_text.h"
#include "session/run_checks.h"

namespace corvanth {
namespace {

// Refuses to create or write any file: a game folder the player cannot write.
class ReadOnlyEnv : public EnvWrapper {
 public:
  // Passes every call through to the default Env except the two overridden here.
  ReadOnlyEnv() : EnvWrapper(Env::defaultEnv()) {}
  // Fails to open any file for writing, whatever the path or mode.
  std::unique_ptr<RandomFile> openReadWrite(const std::string&, WriteMode) override {
    return nullptr;
  }
  bool replaceFileContents(const std::string&, const void*, size_t) override { return false; }
};

// A file system with only `free` bytes left.
class SmallDiskEnv : public EnvWrapper {
 public:
  explicit SmallDiskEnv(uint64_t free) : EnvWrapper(Env::defaultEnv()), free_(free) {}
  // Reports the fixed figure as the free space of any path, and always succeeds.
  bool freeSpace(const std::string&, uint64_t* bytes) override {
    *bytes = free_;
    return true;
  }

 private:
  uint64_t free_;
};

// The files of the game directory other than the run log.
std::vector<std::string> gameFiles(const GameFixture& fx) {
  std::vector<std::string> out;
  for (const std::string& name : filesIn(fx.gameDir())) {
    // rfind(prefix, 0) != 0 keeps names that do not start with the run log's file name.
    if (name.rfind(RunLog::kFileName, 0) != 0) out.push_back(name);
  }
  return out;
}

class EarlyEnd : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(fx.startServers()); }

  RunRecord run(Env* env = nullptr, bool repackOnly = false) {
    RunOptions options;
    options.webHost = fx.webHost();
    options.ftpHost = fx.ftpHost();
    options.env = env;
    options.repackOnly = repackOnly;
    return runClient(fx.gameDir(), options);
  }
  // The run ended early with text in the status line and in one OK box.
  static void expectEndedWith(const RunRecord& r, const std::string& text) {
    EXPECT_FALSE(r.done);
    EXPECT_FALSE(r.completed);
    EXPECT_EQ(r.lastStatus, text);
    // ASSERT here stops the check before back() is called on an empty list.
    ASSERT_FALSE(r.boxes.empty());
    EXPECT_EQ(r.boxes.back().text, text);
    EXPECT_EQ(r.boxes.back().caption, msg(18));
    EXPECT_EQ(r.boxes.back().value, 0);  // OK
  }

  GameFixture fx;
  const std::string base = archive20({{"x.dat", "base"}});
};

TEST_F(EarlyEnd, NoGateFileAndNoEarlierCopy) {
  struct Case { const char* what; bool serverUp; };
  const Case cases[] = {{"gate file missing on the server", true},
                        {"web server out of reach", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fx.publish("1 a.vpt\n");
    // With the gate file gone from the web server, and no copy in the game folder, both cases must
    // end with msg(35).
    std::filesystem::remove(fx.web("patch_allow.txt"));
    if (!c.serverUp) fx.webServer().stop();
    RunRecord r = run();
    expectEndedWith(r, msg(35));
    EXPECT_FALSE(fx.inGame("patch_allow.txt"));
  }
}

// A web server that answered, even with 404 or 500, was asked: an up-to-date
// game completes with "Patching complete", not "not checked".
TEST_F(EarlyEnd, AServerThatAnsweredDecidesTheCompletionText) {
  fx.putGame("sdata.vdt", base);
  fx.publish("");
  // The first run, with all files present, leaves the earlier copies that later stand in for a
  // file answered with 404.
  ASSERT_EQ(run().lastStatus, msg(21));
  struct Case {
    const char* what;
    const char* removed;  // from the web directory; the earlier copy stands in
  };
  for (const Case& c : {Case{"gate 404", "patch_allow.txt"}, Case{"list 404", "patch2.txt"}}) {
    SCOPED_TRACE(c.what);
    fx.publish("");
    std::filesystem::remove(fx.web(c.removed));
    RunRecord r = run();
    EXPECT_TRUE(r.done);
    EXPECT_EQ(r.lastStatus, msg(21));
    // The run log must record the 404 that the server answered.
    EXPECT_NE(readFile(fx.game("corvanth-patch.log")).find("HTTP 404"), std::string::npos);
  }
}

TEST_F(EarlyEnd, EarlierCopiesDecideAndTheCompletionSaysNothingWasChecked) {
  fx.putGame("sdata.vdt", base);
  fx.publish("");
  RunRecord first = run();
  EXPECT_EQ(first.lastStatus, msg(21));
  // With the web server out of reach, the earlier copies decide the run; it completes with msg(36)
  // and shows no box.
  fx.webServer().stop();
  RunRecord r = run();
  EXPECT_TRUE(r.done);  // the game can still be started
  EXPECT_TRUE(r.completed);
  EXPECT_EQ(r.button, msg(22));
  EXPECT_EQ(r.lastStatus, msg(36));
  EXPECT_TRUE(r.boxes.empty());
}

TEST_F(EarlyEnd, GameFolderNotWritableStopsBeforeAnyDownload) {
  fx.putGame("sdata.vdt", base);
  fx.publish("1 a.vpt\n");
  fx.putFtp("a.vpt", archive20({{"x.dat", "patched"}}));
  ReadOnlyEnv env;
  RunRecord r = run(&env);
  expectEndedWith(r, msg(37));
  // Only the start text and the failure are shown, and no file other than the archive appears in
  // the game folder.
  EXPECT_EQ(r.status, (std::vector<std::string>{msg(15), msg(37)}));
  EXPECT_EQ(gameFiles(fx), std::vector<std::string>{"sdata.vdt"});
}

TEST_F(EarlyEnd, ArchiveMissingOrDamagedStopsBeforeAnyPatchDownload) {
  struct Case { const char* what; const char* archive; int message; };
  const Case cases[] = {{"missing", nullptr, 38},
                        {"left empty by an earlier run", "", 38},
                        {"not an archive", "this is no archive, not even a header", 39}};
  fx.putFtp("a.vpt", archive20({{"x.dat", "patched"}}));
  fx.putFtp("b.txt", "a plain file");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(fx.game("sdata.vdt"));
    if (c.archive != nullptr) fx.putGame("sdata.vdt", c.archive);
    // b.txt is listed before the patch, so even a plain file must not be fetched once the archive
    // check fails.
    fx.publish("1 b.txt\n2 a.vpt\n");
    RunRecord r = run();
    expectEndedWith(r, msg(c.message, "sdata.vdt"));
    EXPECT_FALSE(fx.inGame("a.vpt"));
    EXPECT_FALSE(fx.inGame("b.txt"));
    EXPECT_FALSE(fx.inGame("spatch.inf"));
    if (c.archive == nullptr) {
      EXPECT_FALSE(fx.inGame("sdata.vdt"));  // never created
    }
  }
}

TEST_F(EarlyEnd, TooLittleDiskSpaceShowsBothFiguresBeforeAnyDownload) {
  fx.putGame("sdata.vdt", base);
  const std::string patch = archive20({{"x.dat", std::string(3000, 'p')}});
  fx.putFtp("a.vpt", patch);
  fx.putFtp("b.txt", std::string(5000, 'b'));
  fx.putGame("c.txt", std::string(700, 'c'));  // complete already: needs no room
  fx.putFtp("c.txt", std::string(700, 'c'));
  fx.publish("1 a.vpt\n2 b.txt\n3 c.txt\n");
  // The patch archive counts twice (its download and the archive's growth).
  const uint64_t needed = 2 * patch.size() + 5000;
  // One byte short of the need; the message must state both the needed figure and the available
  // one.
  SmallDiskEnv env(needed - 1);
  RunRecord r = run(&env);
  expectEndedWith(r, msg(40, std::to_string(needed) + " bytes",
                         std::to_string(needed - 1) + " bytes"));
  EXPECT_FALSE(fx.inGame("a.vpt"));
  EXPECT_FALSE(fx.inGame("b.txt"));
  EXPECT_EQ(fx.readGame("sdata.vdt"), base);

  // Exactly the needed free space is enough, so the comparison counts equality as room.
  SmallDiskEnv enough(needed);
  RunRecord r2 = run(&enough);
  EXPECT_TRUE(r2.done) << r2.lastStatus;
}

TEST_F(EarlyEnd, PatchThatCannotBeObtainedSaysWhatToDo) {
  fx.putGame("sdata.vdt", base);
  fx.publish("1 gone.vpt\n");
  RunRecord r = run();
  // The text before the final one must say that gone.vpt could not be obtained.
  EXPECT_TRUE(r.status.size() >= 2 && r.status[r.status.size() - 2] == msg(24, "gone.vpt"));
  expectEndedWith(r, msg(42, "gone.vpt"));
}

TEST_F(EarlyEnd, RepackOnlyShowsRepackTextsAndFailsOnADamagedArchive) {
  struct Case { const char* what; const char* archive; bool completed; std::string last; };
  const Case cases[] = {
      {"in good order", nullptr, true, msg(47)},
      {"missing", "", false, msg(38, "sdata.vdt")},
      {"damaged", "DAMAGED ARCHIVE BYTES, NO HEADER", false, msg(39, "sdata.vdt")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(fx.game("sdata.vdt"));
    if (c.archive == nullptr) {
      fx.putGame("sdata.vdt", archive20({{"x.dat", "kept"}}, 4000));
    } else if (*c.archive != '\0') {
      fx.putGame("sdata.vdt", c.archive);
    }
    RunRecord r = run(nullptr, true);
    EXPECT_EQ(r.completed, c.completed);
    EXPECT_FALSE(r.done);
    EXPECT_EQ(r.lastStatus, c.last);
    // A repack-only run begins with msg(46) and never shows any of the texts of a patching run.
    EXPECT_EQ(r.status.front(), msg(46, "sdata.vdt"));
    for (const std::string& text : r.status) {
      EXPECT_NE(text, msg(15));
      EXPECT_NE(text, msg(21));
      EXPECT_NE(text, msg(10, "0"));
    }
    // A missing archive is said in the status line only.
    EXPECT_EQ(r.boxes.size(), c.completed || *c.archive == '\0' ? 0u : 1u);
  }
}

TEST_F(EarlyEnd, RunLogRecordsTheRunAndItsFailure) {
  fx.putGame("sdata.vdt", base);
  fx.publish("1 gone.vpt\n");
  run();
  const std::string log = fx.readGame(RunLog::kFileName);
  for (const char* part : {"start: corvanth-patch", "web file patch_allow.txt: fetched",
                           "versions: local 0, published 1", "patch gone.vpt: not in the",
                           "run ended: "}) {
    EXPECT_NE(log.find(part), std::string::npos) << part << "\n" << log;
  }
}

// --- The operator's notices ---

class NoticeText : public EarlyEnd {
 protected:
  // Publishes an empty list and the notice, then returns the notice text the client shows in the
  // given language.
  std::string shown(const std::string& notice, Language language) {
    fx.publish("");
    fx.putWeb("notice_patch.txt", notice);
    RunOptions options;
    options.webHost = fx.webHost();
    options.ftpHost = fx.ftpHost();
    options.language = language;
    return runClient(fx.gameDir(), options).notice;
  }
};

TEST_F(NoticeText, LegacyCodePagesAndUtf8ShowAsTheirCharacters) {
  struct Case { const char* what; std::string bytes; Language language; std::string text; };
  const Case cases[] = {
      {"Korean, code page 949", "\xB0\xF8\xC1\xF6\xBB\xE7\xC7\xD7 \xC6\xD0\xC4\xA1",
       Language::korean, "공지사항 패치"},
      {"Japanese, Shift-JIS", "\x82\xA8\x92\x6D\x82\xE7\x82\xB9", Language::japanese, "お知らせ"},
      {"Traditional Chinese, code page 950", "\xA4\xBD\xA7\x69", Language::traditionalChinese,
       "公告"},
      {"UTF-8 in a Korean client", "공지사항 お知らせ", Language::korean, "공지사항 お知らせ"},
      {"Western, code page 1252", "caf\xE9 \x80", Language::usEnglish, "café €"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(shown(c.bytes, c.language), c.text);
  }
}

TEST_F(NoticeText, ControlAndEscapeSequencesAreRemoved) {
  // The notice mixes screen-control and terminal-title sequences, backspace, form feed, and
  // carriage returns into plain words.
  const std::string hostile =
      "Hello\x1b[2J\x1b[1;1H\x1b]0;owned title\x07 world\r\n"
      "tab\there\x1bP1$r\x1b\\\x08\x0c end\rnext\xc2\x9b" "31m line";
  // Only the visible words, the tab and the line breaks survive; both CR LF and a lone CR come out
  // as one newline.
  EXPECT_EQ(shown(hostile, Language::usEnglish), "Hello world\ntab\there end\nnext line");
}

TEST_F(NoticeText, NoticeAboveTheLimitIsCutWithAMark) {
  std::string notice(kNoticeLimit + 100, 'n');
  // The first kNoticeLimit characters are kept, followed by a blank line and msg(49).
  EXPECT_EQ(shown(notice, Language::usEnglish),
            std::string(kNoticeLimit, 'n') + "\n\n" + msg(49));
}

// The peak resident memory of a whole run, in a child process of its own so
// that the figure is the run's alone: a notice just under its size limit is
// shown cut at kNoticeLimit; a 200 MiB one is refused as the server
// announces it, and nothing of it is kept.
TEST_F(NoticeText, HugeNoticeKeepsMemoryBounded) {
  // 64 MiB expressed in KiB, the unit in which ru_maxrss is compared.
  constexpr long kPeakLimitKiB = 64 * 1024;
  struct Case {
    uint64_t size;
    bool shown;
  };
  // One notice just under kNoticeFileLimit, which is shown, and one of 200 MiB, which is refused.
  const Case cases[] = {{kNoticeFileLimit - 1024, true}, {uint64_t{200} << 20, false}};
  fx.putWeb("patch_allow.txt", "allow\n");
  fx.putWeb("patch2.txt", "");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    {
      std::FILE* file = std::fopen(fx.web("notice_patch.txt").c_str(), "wb");
      ASSERT_NE(file, nullptr);
      std::string line(1023, 'x');
      line += '\n';
      // Lines of 1024 bytes, with the last write trimmed so the file is exactly c.size bytes; for
      // 2500 bytes the writes are 1024, 1024 and 452.
      for (uint64_t written = 0; written < c.size; written += line.size()) {
        std::fwrite(line.data(), 1, std::min<uint64_t>(line.size(), c.size - written), file);
      }
      std::fclose(file);
    }
    std::filesystem::remove(fx.game("notice_patch.txt"));
    // Flushing stdio before fork keeps buffered output from being written twice, once by each
    // process.
    std::fflush(nullptr);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child reports its verdict by exit code alone; _Exit skips exit handlers and the test
    // framework's teardown in the child.
    if (child == 0) {
      RunOptions options;
      options.webHost = fx.webHost();
      options.ftpHost = fx.ftpHost();
      RunRecord r = runClient(fx.gameDir(), options);
      // A shown notice lies strictly between kNoticeLimit and kNoticeLimit + 1024: the cut text
      // plus its mark.
      const bool ok = r.done && (c.shown ? r.notice.size() > kNoticeLimit &&
                                               r.notice.size() < kNoticeLimit + 1024
                                         : r.notice.empty());
      std::_Exit(ok ? 0 : 1);
    }
    int status = 0;
    rusage usage{};
    // wait4 returns the child's resource usage, so ru_maxrss is the peak of the run alone.
    ASSERT_EQ(::wait4(child, &status, 0, &usage), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the run did not show the notice as it should";
    uint64_t size = 0;
    // The notice file is kept in the game folder only when it was shown, and then at its full
    // size.
    const bool kept = Env::defaultEnv()->fileSize(fx.game("notice_patch.txt"), &size);
    EXPECT_EQ(kept, c.shown);
    if (c.shown) {
      EXPECT_EQ(size, c.size);  // the whole file arrived
    }
    // No temporary file starting with ".corvanth-" may be left in the game folder.
    for (const std::string& name : filesIn(fx.gameDir())) {
      EXPECT_EQ(name.rfind(".corvanth-", 0), std::string::npos) << name << " was kept";
    }
    std::printf("notice of %llu bytes: peak resident memory of the run %ld KiB (limit %ld KiB)\n",
                static_cast<unsigned long long>(c.size), usage.ru_maxrss, kPeakLimitKiB);
    EXPECT_LT(usage.ru_maxrss, kPeakLimitKiB);
  }
}

}  // namespace
}  // namespace corvanth
