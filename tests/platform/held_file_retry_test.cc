// The pauses between tries of a held file: growing, bounded, and long
// enough in all for a scanner's hold of a few seconds to end.
#include <gtest/gtest.h>

#include "platform/held_file_retry.h"

namespace corvanth {
namespace {

TEST(HeldFileRetryTest, PausesGrowThenStayAtTheLongest) {
  struct Case { int retry; int waited; int pause; } cases[] = {
      {0, 0, 25},        // the first retry comes soon
      {1, 25, 50},
      {3, 150, 100},
      {9, 1125, 250},    // the tenth reaches the longest pause
      {40, 1375, 250},   // and stays there
      {1000000, 1375, 250},  // however many came before
      {30, 4900, 100},   // the last is cut to what is left of the wait
      {31, 5000, 0},     // the wait is spent: the call fails
      {0, 6000, 0},
      {-1, 0, 0},        // nonsense asks for no pause
      {0, -5, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "retry " << c.retry << ", waited " << c.waited);
    EXPECT_EQ(heldFilePause(c.retry, c.waited), c.pause);
  }
}

TEST(HeldFileRetryTest, TheWholeWaitOutlastsAThreeSecondHoldAndEndsAtTheLimit) {
  for (int limit : {kHeldFileWaitMs, 300, 1}) {
    SCOPED_TRACE(limit);
    int waited = 0;
    int retries = 0;
    int previous = 0;
    for (int pause; (pause = heldFilePause(retries, waited, limit)) != 0; ++retries) {
      EXPECT_GT(pause, 0);
      EXPECT_LE(pause, kHeldFileLongestPauseMs);
      if (waited + pause < limit) {
        EXPECT_GE(pause, previous);  // only the last is cut
      }
      previous = pause;
      waited += pause;
      ASSERT_LT(retries, 10000);
    }
    EXPECT_EQ(waited, limit);
  }
  EXPECT_GT(kHeldFileWaitMs, 3000);
}

}  // namespace
}  // namespace corvanth
