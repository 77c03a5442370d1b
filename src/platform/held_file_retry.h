// How long a file call that another program blocks is tried again.
//
// Antivirus scanners, backup tools and search indexers open freshly written
// files for a moment, without sharing; a pending delete refuses access the
// same way. The Windows Env tries such a call again after short, growing
// pauses, and gives up with FailureKind::inUse once the wait is spent.
// Callers above the Env never loop.
#ifndef CORVANTH_PLATFORM_HELD_FILE_RETRY_H_
#define CORVANTH_PLATFORM_HELD_FILE_RETRY_H_

namespace corvanth {

// The pauses grow by this step (25, 50, 75 ms ...), as a scanner's hold
// mostly ends within the first tenth of a second ...
constexpr int kHeldFilePauseStepMs = 25;
// ... and stop growing here, so that the end of a long hold is seen soon.
constexpr int kHeldFileLongestPauseMs = 250;
// The whole wait for one call. Scanners hold a file for well under a
// second, large files a few seconds; 5 s lets a 3 s hold end with room for
// a loaded machine, and is still a short wait before the player's message.
constexpr int kHeldFileWaitMs = 5000;

// The pause before retry number retry (0 for the first) when waitedMs have
// passed in earlier pauses; 0 when the wait of waitLimitMs is spent and the
// call should fail. The last pause is cut to what is left of the wait.
int heldFilePause(int retry, int waitedMs, int waitLimitMs = kHeldFileWaitMs);

}  // namespace corvanth

#endif  // CORVANTH_PLATFORM_HELD_FILE_RETRY_H_
