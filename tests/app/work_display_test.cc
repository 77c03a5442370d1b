// What the dialog shows of long work: the amounts as text, the rate, and
// the status line, bar and fields of transfers, patch plans and the save.
#include <gtest/gtest.h>

#include <string>

#include "client/dialog_progress.h"
#include "client/patch_client.h"
#include "client/progress_text.h"
#include "client/rate_meter.h"
#include "client/transfer_bar.h"
#include "support/recording_dialog_host.h"

namespace corvanth {
namespace {

using Call = RecordingDialogHost::Call;
using Phase = TransferReport::Phase;

// The bar's arithmetic alone: a single transfer follows its file and is
// full only when finished; within a plan it stands for every pending patch
// (by bytes when the plan's size is known, by equal shares when not) and
// never reaches the end before the run says so.
TEST(TransferBarTest, FileOrPlanShare) {
  struct Case {
    const char* what;
    Phase phase;
    uint64_t received, expected;
    PlanProgress plan;
    int position;
    bool knowsRemaining;
    uint64_t remaining;
  };
  const PlanProgress none;
  const PlanProgress sized{4, 1, 4000, 1000, 1000};   // second of four 1000-byte patches
  const PlanProgress unsized{4, 2, 0, 0, 0};          // third of four, sizes unknown
  const Case cases[] = {
      {"connecting shows nothing", Phase::connecting, 500, 1000, none, 0, false, 0},
      {"retrying shows nothing", Phase::retrying, 500, 1000, none, 0, false, 0},
      {"half of a file", Phase::receiving, 500, 1000, none, 500, true, 500},
      {"all in, not yet finished", Phase::receiving, 1000, 1000, none, 1000, true, 0},
      {"unknown size while receiving", Phase::receiving, 700, 0, none, 0, false, 0},
      {"unknown size finished", Phase::finished, 700, 0, none, 1000, false, 0},
      {"nothing finished", Phase::finished, 0, 0, none, 0, false, 0},
      {"plan by bytes", Phase::receiving, 500, 1000, sized, 375, true, 2500},
      {"plan: a patch larger than listed counts as listed", Phase::receiving, 5000, 5000,
       sized, 500, true, 2000},
      {"plan by shares", Phase::receiving, 500, 1000, unsized, 625, false, 0},
      {"plan never full", Phase::finished, 1000, 1000, PlanProgress{1, 0, 1000, 0, 1000}, 999,
       true, 0},
  };
  for (const Case& c : cases) {
    TransferReport report;
    report.phase = c.phase;
    report.received = c.received;
    report.expected = c.expected;
    const TransferBar bar = transferBar(report, c.plan);
    EXPECT_EQ(bar.position, c.position) << c.what;
    EXPECT_EQ(bar.knowsRemaining, c.knowsRemaining) << c.what;
    EXPECT_EQ(bar.remaining, c.remaining) << c.what;
  }
}

TEST(ProgressText, AmountsAsThePlayerReadsThem) {
  struct Case { uint64_t bytes; const char* size; };
  const Case sizes[] = {
      {0, "0 B"},           {999, "999 B"},         {1000, "1.00 kB"},
      {1536, "1.54 kB"},    {99949, "99.9 kB"},     {99950, "100 kB"},
      {999499, "999 kB"},   {999500, "1.00 MB"},    {12042240, "12.0 MB"},
      {30000080, "30.0 MB"}, {1073741824, "1.07 GB"}, {5000000000000, "5.00 TB"},
      {UINT64_MAX, "18446744 TB"},
  };
  for (const Case& c : sizes) EXPECT_EQ(formatSize(c.bytes), c.size) << c.bytes;
  EXPECT_EQ(formatRate(1234567), "1.23 MB/s");

  struct CountCase { uint64_t count; const char* text; };
  const CountCase counts[] = {{0, "0"},          {999, "999"},       {1000, "1,000"},
                              {12000, "12,000"}, {30000, "30,000"},  {1234567, "1,234,567"}};
  for (const CountCase& c : counts) EXPECT_EQ(formatCount(c.count), c.text) << c.count;

  const DurationFormats english = {"%d s", "%d min %02d s", "%d h %02d min"};
  const DurationFormats korean = {"%d초", "%d분 %02d초", "%d시간 %02d분"};
  struct DurationCase { uint64_t seconds; const char* english; const char* korean; };
  const DurationCase durations[] = {
      {0, "0 s", "0초"},
      {59, "59 s", "59초"},
      {60, "1 min 00 s", "1분 00초"},
      {185, "3 min 05 s", "3분 05초"},
      {3600, "1 h 00 min", "1시간 00분"},
      {3725, "1 h 02 min", "1시간 02분"},
      {10000000, "99 h 59 min", "99시간 59분"},  // the longest shown
  };
  for (const DurationCase& c : durations) {
    EXPECT_EQ(formatDuration(c.seconds, english), c.english) << c.seconds;
    EXPECT_EQ(formatDuration(c.seconds, korean), c.korean) << c.seconds;
  }
}

TEST(RateMeter, RateOfTheLastSecondsOnceASecondIsSeen) {
  using std::chrono::milliseconds;
  RateMeter meter;
  const auto start = RateMeter::Clock::time_point();
  meter.add(start, 0);
  meter.add(start + milliseconds(500), 400000);
  EXPECT_EQ(meter.perSecond(), 0u);  // half a second says too little
  meter.add(start + milliseconds(2000), 1000000);
  EXPECT_EQ(meter.perSecond(), 500000u);
  // Ten seconds later at a tenth of the speed: only the recent window counts.
  for (int i = 1; i <= 10; ++i) meter.add(start + milliseconds(2000 + i * 1000), 1000000 + i * 50000);
  EXPECT_EQ(meter.perSecond(), 50000u);
  // A total that falls starts over.
  meter.add(start + milliseconds(13000), 10);
  EXPECT_EQ(meter.perSecond(), 0u);
}

class WorkDisplayTest : public ::testing::Test {
 protected:
  explicit WorkDisplayTest(Language language = Language::usEnglish)
      : client_(Env::defaultEnv(), language) {
    client_.bindControls(&host_);
  }

  void report(Phase phase, const char* name, uint64_t received, uint64_t expected,
              uint64_t rate = 0) {
    TransferReport r;
    r.name = name;
    r.phase = phase;
    r.received = received;
    r.expected = expected;
    r.bytesPerSecond = rate;
    r.attempt = 1;
    r.attempts = 4;
    r.retryInSeconds = 3;
    host_.clear();
    client_.reportTransfer(r);
  }
  // The bar's last position (of range 1000).
  int bar() const {
    EXPECT_EQ(host_.rangeOf(kProgressBar), 1000);
    return host_.positionOf(kProgressBar);
  }
  bool shown(int control) const {
    for (const Call& c : host_.calls()) {
      if (c.kind == Call::kShow && c.control == control) return true;
    }
    return false;
  }

  RecordingDialogHost host_;
  PatchClient client_;
};

TEST_F(WorkDisplayTest, ALongNameGivesWayAndTheSizesStay) {
  // 55 characters, as an operator names a season's package.
  const std::string name = "winter_event_2026_music_and_screenshots_collection.cgz";
  host_.setLineCharacters(40);
  report(Phase::receiving, name.c_str(), 12042240, 30000080);
  const std::string shown = host_.textOf(kStatusLine);
  EXPECT_TRUE(host_.fitsOnOneLine(kStatusLine, shown)) << shown;
  EXPECT_EQ(shown.substr(0, 5), "winte") << shown;
  EXPECT_NE(shown.find("\xE2\x80\xA6"), std::string::npos) << shown;
  EXPECT_EQ(shown.substr(shown.size() - 24), ".cgz - 12.0 MB / 30.0 MB") << shown;
  // The counts for scripts keep the whole name.
  bool whole = false;
  for (const Call& c : host_.calls()) whole |= c.kind == Call::kCounts && c.text == name;
  EXPECT_TRUE(whole);
}

TEST_F(WorkDisplayTest, ASingleTransferNeverFillsTheBarBeforeBytesArrive) {
  report(Phase::connecting, "patch2.txt", 0, 0);
  EXPECT_EQ(host_.textOf(kStatusLine), "Connecting to the server for patch2.txt.");
  EXPECT_EQ(bar(), 0);
  EXPECT_TRUE(host_.boxes().empty());
  report(Phase::receiving, "patch2.txt", 1500, 0);  // size unknown
  EXPECT_EQ(host_.textOf(kStatusLine), "patch2.txt - 1.50 kB");
  EXPECT_EQ(bar(), 0);
  report(Phase::finished, "patch2.txt", 1500, 0);
  EXPECT_EQ(bar(), 1000);

  // The transfer layer's plain form reads the same.
  host_.clear();
  client_.reportTransfer("update11.vpt", 12042240, 30000080);
  EXPECT_EQ(host_.textOf(kStatusLine), "update11.vpt - 12.0 MB / 30.0 MB");
  EXPECT_EQ(bar(), 401);
  // Scripts still get the counts themselves.
  auto calls = host_.calls();
  auto counts = std::find_if(calls.begin(), calls.end(),
                             [](const Call& c) { return c.kind == Call::kCounts; });
  ASSERT_NE(counts, calls.end());
  EXPECT_EQ(counts->text, "update11.vpt");
  EXPECT_EQ(counts->received, 12042240u);
  EXPECT_EQ(counts->expected, 30000080u);
}

TEST_F(WorkDisplayTest, APlanShowsWhichPatchAndTheWholeOnTheBarSpeedAndTimeLeft) {
  client_.beginPatchPlan(5, 5000000);
  client_.beginPatch(0, 1000000);  // found complete on disk: no transfer
  client_.beginPatch(1, 1000000);
  report(Phase::connecting, "b.vpt", 0, 1000000);
  EXPECT_EQ(host_.textOf(kStatusLine), "Patch 2 / 5: Connecting to the server for b.vpt.");
  EXPECT_EQ(bar(), 200);  // the first patch is done; nothing more yet
  EXPECT_FALSE(shown(kSpeedLabel));

  report(Phase::receiving, "b.vpt", 500000, 1000000, 250000);
  EXPECT_EQ(host_.textOf(kStatusLine), "Patch 2 / 5: b.vpt - 500 kB / 1.00 MB");
  EXPECT_EQ(bar(), 300);
  EXPECT_EQ(host_.textOf(kSpeedValue), "250 kB/s");
  EXPECT_EQ(host_.textOf(kRemainingTimeValue), "14 s");  // 3.5 MB of the plan left
  EXPECT_TRUE(shown(kSpeedLabel));
  EXPECT_TRUE(shown(kRemainingTimeLabel));

  report(Phase::retrying, "b.vpt", 600000, 1000000);
  EXPECT_EQ(host_.textOf(kStatusLine),
            "Patch 2 / 5: b.vpt: the transfer was interrupted. Trying again in 3 s "
            "(attempt 2 of 4).");
  EXPECT_EQ(host_.textOf(kSpeedValue), " ");  // nothing flows while it waits

  // The last patch at its end: the bar is still not full; the run fills it.
  for (int index = 2; index <= 4; ++index) client_.beginPatch(index, 1000000);
  report(Phase::finished, "e.vpt", 1000000, 1000000, 250000);
  EXPECT_EQ(bar(), 999);
  EXPECT_EQ(host_.textOf(kRemainingTimeValue), "0 s");
  client_.endPatchPlan();
  report(Phase::receiving, "other", 1, 2);
  EXPECT_EQ(host_.textOf(kStatusLine), "other - 1 B / 2 B");
}

TEST_F(WorkDisplayTest, TheSaveCountsEntriesAndTheRepackBytes) {
  DialogProgress save(&client_, WorkUnit::entries);
  save.report(12000, 30000);
  EXPECT_EQ(host_.textOf(kStatusLine), "Writing the game data - 12,000 / 30,000 entries");
  EXPECT_EQ(host_.positionOf(kProgressBar), 400);
  int texts = static_cast<int>(host_.textsOf(kStatusLine).size());
  for (uint32_t done = 12001; done <= 12029; ++done) save.report(done, 30000);
  // Steps the bar does not show leave the status alone too.
  EXPECT_EQ(static_cast<int>(host_.textsOf(kStatusLine).size()), texts);

  DialogProgress repack(&client_, WorkUnit::bytes);
  repack.report(120000000, 1000000000);
  EXPECT_EQ(host_.textOf(kStatusLine), "Repacking the game data - 120 MB / 1.00 GB");
}

class KoreanWorkDisplayTest : public WorkDisplayTest {
 protected:
  KoreanWorkDisplayTest() : WorkDisplayTest(Language::korean) {}
};

TEST_F(KoreanWorkDisplayTest, TextsFollowThePlayersLanguage) {
  client_.beginPatchPlan(5, 0);  // sizes unknown: each patch a fifth of the bar
  client_.beginPatch(1, 0);
  report(Phase::receiving, "b.vpt", 500, 1000, 100);
  EXPECT_EQ(host_.textOf(kStatusLine), "패치 2 / 5: b.vpt - 500 B / 1.00 kB");
  EXPECT_EQ(bar(), 300);
  EXPECT_EQ(host_.textOf(kSpeedValue), "100 B/s");
  EXPECT_EQ(host_.textOf(kRemainingTimeValue), "");  // the plan's size is unknown
  DialogProgress save(&client_, WorkUnit::entries);
  save.report(12000, 30000);
  EXPECT_EQ(host_.textOf(kStatusLine), "게임 데이터 기록 중 - 12,000 / 30,000 항목");
}

}  // namespace
}  // namespace corvanth
