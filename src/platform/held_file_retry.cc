// The pauses between tries of a file call another program blocks.
#include "platform/held_file_retry.h"

#include <algorithm>

namespace corvanth {

int heldFilePause(int retry, int waitedMs, int waitLimitMs) {
  if (retry < 0 || waitedMs < 0 || waitedMs >= waitLimitMs) return 0;
  // retry is bounded by the wait limit, but a huge one must not overflow.
  const int step = std::min(retry, kHeldFileLongestPauseMs / kHeldFilePauseStepMs);
  const int pause = std::min(kHeldFilePauseStepMs * (step + 1), kHeldFileLongestPauseMs);
  return std::min(pause, waitLimitMs - waitedMs);
}

}  // namespace corvanth
