// Status line, progress bar and DialogProgress through the recording host.
#include <gtest/gtest.h>

#include <string>

#include "client/dialog_progress.h"
#include "client/patch_client.h"
#include "support/recording_dialog_host.h"

namespace corvanth {
namespace {

using Call = RecordingDialogHost::Call;

// The (position, range) pairs the bar received, in order.
std::vector<std::pair<int, int>> barPairs(const RecordingDialogHost& host) {
  std::vector<std::pair<int, int>> out;
  // Starts at -1, so a range call that came before any position call would show up as -1 in its
  // pair.
  int position = -1;
  for (const Call& c : host.calls()) {
    // Every recorded call must be on the progress bar, so a call on another control fails the
    // test.
    EXPECT_EQ(c.control, kProgressBar);
    if (c.kind == Call::kPosition) position = c.value;
    // A pair is recorded at each range call and takes the latest position; because the position is
    // always set first, each pair is one whole bar update.
    if (c.kind == Call::kRange) out.emplace_back(position, c.value);
  }
  return out;
}

TEST(SetProgress, ScalesLargeTotalsBeforeSettingPositionThenRange) {
  struct Case { int done, total, position, range; };
  const Case cases[] = {{500, 1000, 500, 1000},
                        {3000000, 5000000, 3000, 5000},
                        {1000000, 1000000, 1000000, 1000000}};  // not above the limit
  for (const Case& c : cases) {
    RecordingDialogHost host;
    PatchClient client(Env::defaultEnv(), Language::usEnglish);
    client.bindControls(&host);
    client.setProgress(c.done, c.total);
    auto calls = host.calls();
    // Exactly two calls per update, position before range; in the second case both numbers are
    // divided by 1000, 3000000 and 5000000 giving 3000 and 5000.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].kind, Call::kPosition);
    EXPECT_EQ(calls[0].value, c.position);
    EXPECT_EQ(calls[1].kind, Call::kRange);
    EXPECT_EQ(calls[1].value, c.range);
  }
}

TEST(FillProgress, PositionOneOfRangeOne) {
  RecordingDialogHost host;
  PatchClient client(Env::defaultEnv(), Language::usEnglish);
  client.bindControls(&host);
  client.fillProgress();
  // One update of position 1 in range 1, which draws a full bar.
  EXPECT_EQ(barPairs(host), (std::vector<std::pair<int, int>>{{1, 1}}));
}

TEST(DialogProgress, ScalesToAtMost1999StepsAndDropsRepeats) {
  RecordingDialogHost host;
  PatchClient client(Env::defaultEnv(), Language::usEnglish);
  client.bindControls(&host);
  DialogProgress progress(&client);
  const std::pair<uint32_t, uint32_t> reports[] = {
      {0, 0},                    // the first report always reaches the bar
      {1500, 3000},              // scaled by 3
      {1500, 1999},              // within 1999: unchanged
      {999, 1000},               // passed through
      {999, 1000},               // repeated: dropped
      {2997, 2999},              // scale 2: 1498 of 1499
      {2996, 2998},              // also 1498 of 1499: dropped
      {0xFFFFFFFFu, 0xFFFFFFFFu},  // scale 4294967: 1000 of 1000
  };
  // Each of the eight reports goes through the same DialogProgress, so a drop depends on the pair
  // that was sent before it.
  for (const auto& [done, total] : reports) progress.report(done, total);
  // Eight reports give six pairs: the second 999/1000 and 2996/2998 both match the pair just
  // before them.
  EXPECT_EQ(barPairs(host), (std::vector<std::pair<int, int>>{
                                {0, 0}, {500, 1000}, {1500, 1999}, {999, 1000},
                                {1498, 1499}, {1000, 1000}}));
}

TEST(SetStatus, TextsAndFormatsReachTheStatusLine) {
  RecordingDialogHost host;
  PatchClient client(Env::defaultEnv(), Language::usEnglish);
  client.setStatus("before bind");  // unbound controls do nothing
  EXPECT_TRUE(host.calls().empty());
  client.bindControls(&host);
  client.setStatus("plain");
  // Message 23 is a format that takes the file name, giving "Downloading patch01.vpt." in English.
  client.setStatusFormat(client.message(23), "patch01.vpt");
  client.setStatusFormat("%s", std::string(2000, 'x').c_str());  // cut at the buffer
  // The 2000-character text is cut to kFormatBufferSize - 1 characters, one less than the buffer.
  EXPECT_EQ(host.textsOf(kStatusLine),
            (std::vector<std::string>{"plain", "Downloading patch01.vpt.",
                                      std::string(DialogControl::kFormatBufferSize - 1, 'x')}));
}

TEST(ReportTransfer, LineAndBarPerThousand) {
  struct Case { uint32_t received; int32_t expected; const char* status; const char* line; int position; };
  const Case cases[] = {{500, 1000, "a.vpt - 500 B / 1.00 kB", "a.vpt - 500/1000", 500},
                        {1, 3, "a.vpt - 1 B / 3 B", "a.vpt - 1/3", 333},
                        // Nothing known, nothing arrived: the bar is not full.
                        {0, 0, "a.vpt - 0 B", "a.vpt - 0/0", 0},
                        {7, 5, "a.vpt - 7 B / 5 B", "a.vpt - 7/5", 1000}};
  for (const Case& c : cases) {
    RecordingDialogHost host;
    PatchClient client(Env::defaultEnv(), Language::usEnglish);
    client.bindControls(&host);
    // The position is received per thousand of expected, capped at 1000: 1 of 3 gives 333, 7 of 5
    // gives 1000, and 0 of 0 gives 0.
    client.reportTransfer("a.vpt", c.received, c.expected);
    EXPECT_EQ(host.textOf(kStatusLine), c.status);
    // The last plain transfer line carries the raw counts, "name - received/expected", without any
    // units.
    EXPECT_EQ(host.statusWithTransferLines().back(), c.line);
    EXPECT_EQ(host.positionOf(kProgressBar), c.position);
    // The range is 1000 in every case, whatever the sizes are.
    EXPECT_EQ(host.rangeOf(kProgressBar), 1000);
  }
}

}  // namespace
}  // namespace corvanth
