// The dialog procedure through the recording host: initialisation, the
// buttons, Enter, Escape, the close box, and the game launch.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "client/patch_client.h"
#include "app/startup.h"
#include "support/recording_dialog_host.h"
#include "support/temp_dir.h"
#include "support/trace_capture.h"

namespace corvanth {
namespace {

using Call = RecordingDialogHost::Call;

// A client initialised in an empty game directory. The worker runs the
// repack-only run, which needs no network, and is waited for, so each test
// sees only what the dialog procedure itself does.
class DialogProcedureTest : public ::testing::Test {
 protected:
  DialogProcedureTest() : cwd_(dir_.path()), client_(Env::defaultEnv(), Language::usEnglish) {
    client_.setRepackOnly(true);
  }

  void initialise() {
    client_.handleDialogMessage(&host_, kMessageInitDialog, 0, 0);
    client_.joinWorker();
    host_.clear();
  }

  TempDir dir_;
  ScopedCurrentDir cwd_;
  TraceCapture trace_;
  RecordingDialogHost host_;
  PatchClient client_;
};

TEST_F(DialogProcedureTest, InitialisationSetsFourTextsInOrderThenRunsTheWorker) {
  EXPECT_EQ(client_.handleDialogMessage(&host_, kMessageInitDialog, 0, 0), 0);
  client_.joinWorker();
  EXPECT_FALSE(client_.workerRunning());
  auto calls = host_.calls();
  ASSERT_GE(calls.size(), 4u);
  const std::pair<int, const char*> expected[] = {
      {kRemainingTimeLabel, "Time left"},   // 12
      {kNoticeTitle, "Notice"},             // 7
      {kStartButton, "Close"},              // 14
      {kStatusLine, "Repacking sdata.vdt. Please wait."},  // 46: this is a repack run
  };
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(calls[i].kind, Call::kText);
    EXPECT_EQ(calls[i].control, expected[i].first);
    EXPECT_EQ(calls[i].text, expected[i].second);
  }
  EXPECT_TRUE(trace_.contains("worker: repack-only run\n"));
  EXPECT_GE(client_.catalog().cachedCount(), 4u);
}

TEST_F(DialogProcedureTest, CommandsKeysAndCloseBeforeAndAfterCompletion) {
  struct Case {
    const char* name;
    bool done;
    int message;
    intptr_t first;
    bool ends;
    bool launches;
  };
  const Case cases[] = {
      {"button 1 before completion", false, kMessageCommand, kStartButton, true, false},
      {"button 1 after completion", true, kMessageCommand, kStartButton, true, true},
      {"button 2 / Escape", true, kMessageCommand, kCloseButton, true, false},
      {"close box", true, kMessageClose, 0, true, false},
      {"Enter before completion", false, kMessageKeyDown, kKeyEnter, false, false},
      {"Enter after completion", true, kMessageKeyDown, kKeyEnter, true, true},
      {"another key", true, kMessageKeyDown, 'A', false, false},
      {"another command", true, kMessageCommand, 1005, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TraceCapture trace;
    RecordingDialogHost host;
    PatchClient client(Env::defaultEnv(), Language::usEnglish);
    client.setRepackOnly(true);
    client.handleDialogMessage(&host, kMessageInitDialog, 0, 0);
    client.joinWorker();
    // A program that cannot exist: the launch fails, and the player is
    // told so in the status line and a box before the dialog ends.
    PatchConfig::assign(client.settings().gameCommandLine, "no-such-game-8c1f 1kor1");
    if (c.done) client.markPatchingDone();
    host.clear();

    EXPECT_EQ(client.handleDialogMessage(&host, c.message, c.first, 0), 0);
    auto calls = host.calls();
    if (c.ends) {
      const std::string told =
          "The game program cannot be started (no-such-game-8c1f 1kor1). Reinstall the game, "
          "then try again.";  // 41
      ASSERT_EQ(calls.size(), c.launches ? 3u : 1u);
      if (c.launches) {
        EXPECT_EQ(calls[0].kind, Call::kText);
        EXPECT_EQ(calls[0].control, kStatusLine);
        EXPECT_EQ(calls[0].text, told);
        EXPECT_EQ(calls[1].kind, Call::kBox);
        EXPECT_EQ(calls[1].text, told);
      }
      EXPECT_EQ(calls.back().kind, Call::kEnd);
      EXPECT_EQ(calls.back().value, 0);
    } else {
      EXPECT_TRUE(calls.empty());
    }
    EXPECT_EQ(trace.contains("starting no-such-game-8c1f 1kor1\n"), c.launches);
    EXPECT_EQ(trace.contains("cannot start no-such-game-8c1f 1kor1\n"), c.launches);
  }
}

TEST_F(DialogProcedureTest, OtherMessagesAreOnlyTraced) {
  initialise();
  EXPECT_EQ(client_.handleDialogMessage(&host_, 0x0200, 1, 2), 0);
  EXPECT_TRUE(host_.calls().empty());
  EXPECT_TRUE(trace_.contains("512 message\n"));
}

TEST_F(DialogProcedureTest, ButtonOneAfterCompletionStartsTheGameCommandLine) {
  initialise();
  // "touch" is found on PATH; its argument lands in the game directory.
  PatchConfig::assign(client_.settings().gameCommandLine, "touch \"game started\"");
  client_.markPatchingDone();
  client_.handleDialogMessage(&host_, kMessageCommand, kStartButton, 0);
  EXPECT_TRUE(host_.ended());
  // The game runs on its own; wait (generously) for its one effect.
  for (int i = 0; i < 500 && !fileExists(dir_.file("game started")); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(fileExists(dir_.file("game started")));
}

TEST_F(DialogProcedureTest, LaunchGameDoesNothingBeforeCompletion) {
  PatchConfig::assign(client_.settings().gameCommandLine, "touch started");
  client_.launchGame();
  EXPECT_TRUE(trace_.lines().empty());
}

// A trace hook that never returns on any thread but the test's own: the
// worker stops at its first trace line and keeps running.
std::thread::id testThread;
void holdWorker(const char*, ...) {
  while (std::this_thread::get_id() != testThread) {
    std::this_thread::sleep_for(std::chrono::hours(1));
  }
}

// A trace hook that holds every thread but the test's own until released:
// the worker stops at its first trace line and counts as running.
std::mutex holdMutex;
std::condition_variable holdChanged;
bool holdReleased = false;
void holdWorkerUntilReleased(const char*, ...) {
  if (std::this_thread::get_id() == testThread) return;
  std::unique_lock<std::mutex> lock(holdMutex);
  holdChanged.wait(lock, [] { return holdReleased; });
}

// While the run works, button 1 and Enter do nothing, and button 2, Escape
// and the close box end the client only on the player's yes.
TEST(DialogProcedure, StoppingWhileTheRunWorksAsksFirst) {
  struct Case {
    const char* name;
    int message;
    intptr_t first;
    BoxAnswer answer;
    bool asks;
    bool ends;
  };
  const Case cases[] = {
      {"button 1", kMessageCommand, kStartButton, BoxAnswer::yes, false, false},
      {"Enter", kMessageKeyDown, kKeyEnter, BoxAnswer::yes, false, false},
      {"button 2, no", kMessageCommand, kCloseButton, BoxAnswer::no, true, false},
      {"button 2, yes", kMessageCommand, kCloseButton, BoxAnswer::yes, true, true},
      {"close box, no", kMessageClose, 0, BoxAnswer::no, true, false},
      {"close box, yes", kMessageClose, 0, BoxAnswer::yes, true, true},
  };
  TempDir dir;
  ScopedCurrentDir cwd(dir.path());
  testThread = std::this_thread::get_id();
  holdReleased = false;
  const TraceFunction previousTrace = traceHook;
  traceHook = holdWorkerUntilReleased;
  RecordingDialogHost host;
  PatchClient client(Env::defaultEnv(), Language::usEnglish);
  client.setRepackOnly(true);
  client.handleDialogMessage(&host, kMessageInitDialog, 0, 0);
  ASSERT_TRUE(client.workerRunning());
  // Button 1 is greyed from the start.
  auto calls = host.calls();
  EXPECT_TRUE(std::any_of(calls.begin(), calls.end(), [](const Call& c) {
    return c.kind == Call::kEnable && c.control == kStartButton && c.value == 0;
  }));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingDialogHost dialog;  // a fresh record for each case
    dialog.queueAnswer(c.answer);
    client.handleDialogMessage(&dialog, c.message, c.first, 0);
    auto boxes = dialog.boxes();
    ASSERT_EQ(boxes.size(), c.asks ? 1u : 0u);
    if (c.asks) {
      EXPECT_EQ(boxes[0].caption, "Stop patching?");
      EXPECT_EQ(boxes[0].text,
                "Patching is not finished. Stop now? The next start of the patch client "
                "brings the game up to date.");
      EXPECT_EQ(boxes[0].value, 1);  // Yes and No
    }
    EXPECT_EQ(dialog.ended(), c.ends);
  }
  {
    std::lock_guard<std::mutex> lock(holdMutex);
    holdReleased = true;
  }
  holdChanged.notify_all();
  client.joinWorker();
  traceHook = previousTrace;
  // The run is over without completing: button 1 stays greyed, the focus
  // goes to button 2, which now ends the client without asking.
  calls = host.calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back().kind, Call::kFocus);
  EXPECT_EQ(calls.back().control, kCloseButton);
  EXPECT_FALSE(std::any_of(calls.begin(), calls.end(), [](const Call& c) {
    return c.kind == Call::kEnable && c.value == 1;
  }));
  RecordingDialogHost after;
  client.handleDialogMessage(&after, kMessageCommand, kCloseButton, 0);
  EXPECT_TRUE(after.boxes().empty());
  EXPECT_TRUE(after.ended());
}

TEST(FinishClient, WhileTheWorkerRunsTheProcessEndsAtOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TempDir dir;
  ScopedCurrentDir cwd(dir.path());
  EXPECT_EXIT(
      {
        testThread = std::this_thread::get_id();
        traceHook = holdWorker;
        auto client = std::make_unique<PatchClient>(Env::defaultEnv(), Language::usEnglish);
        client->setRepackOnly(true);
        RecordingDialogHost host;
        client->handleDialogMessage(&host, kMessageInitDialog, 0, 0);
        while (!client->workerRunning()) std::this_thread::yield();
        finishClient(std::move(client), 3);
        std::exit(99);  // not reached: finishClient ends the process
      },
      ::testing::ExitedWithCode(3), "");
}

TEST(FinishClient, AfterTheWorkerEndedTheClientIsDestroyedNormally) {
  TempDir dir;
  ScopedCurrentDir cwd(dir.path());
  RecordingDialogHost host;
  auto client = std::make_unique<PatchClient>(Env::defaultEnv(), Language::usEnglish);
  client->setRepackOnly(true);
  client->handleDialogMessage(&host, kMessageInitDialog, 0, 0);
  while (client->workerRunning()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(finishClient(std::move(client), 1), 1);
}

TEST(StartUp, RepackSwitchIsAPlainCaseSensitiveSubstring) {
  struct Case { const char* line; bool repack; };
  const Case cases[] = {{"", false},          {"/repak", true},     {"a /repak b", true},
                        {"x/repaky", true},   {"/REPAK", false},    {"/Repak", false},
                        {"/repa k", false},   {"-repak", false}};
  for (const Case& c : cases) {
    EXPECT_EQ(PatchClient::commandLineAsksRepack(c.line), c.repack) << c.line;
  }
}

TEST(StartUp, DefaultsAreReloadedAndEveryRunSeesTheSameSettings) {
  PatchClient client(Env::defaultEnv(), Language::usEnglish);
  PatchConfig::assign(client.settings().archiveFile, "other.vdt");
  client.markPatchingDone();
  client.loadDefaults();
  EXPECT_STREQ(client.settings().archiveFile, "sdata.vdt");
  EXPECT_STREQ(client.settings().gameCommandLine, "qelexe.exe 1kor1");
  EXPECT_STREQ(client.currentPatchName(), "0");
  EXPECT_FALSE(client.patchingDone());
}

}  // namespace
}  // namespace corvanth
