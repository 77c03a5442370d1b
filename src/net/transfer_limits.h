// The deadlines, retries and rate cap of every transfer. The constants are
// what a run uses; tests shorten them through PatchClient::transferLimits().
//
// A transfer that a slow or silent server holds ends at the latest after
//   attempts x (connect + floor window) + the pauses between attempts,
// that is 4 x (30 + 60) + 2 + 4 + 8 = 374 seconds with the constants below.
#ifndef CORVANTH_NET_TRANSFER_LIMITS_H_
#define CORVANTH_NET_TRANSFER_LIMITS_H_

#include <cstdint>

namespace corvanth {

struct TransferLimits {
  // No connection (or no greeting, or no headers) within this time.
  static constexpr int kConnectSeconds = 30;
  // No byte at all for this long.
  static constexpr int kStallSeconds = 30;
  // Fewer than kFloorBytesPerSecond on average over the last
  // kFloorWindowSeconds: a drip that no stall time-out would catch.
  static constexpr uint64_t kFloorBytesPerSecond = 1024;
  static constexpr int kFloorWindowSeconds = 60;
  // Tries per source for a network failure, and the pause before the
  // second try; each further pause is twice the one before.
  static constexpr int kAttempts = 4;
  static constexpr double kFirstPauseSeconds = 2;

  int connectSeconds = kConnectSeconds;
  int stallSeconds = kStallSeconds;
  uint64_t floorBytesPerSecond = kFloorBytesPerSecond;
  double floorWindowSeconds = kFloorWindowSeconds;
  int attempts = kAttempts;
  double firstPauseSeconds = kFirstPauseSeconds;
  // The player's cap on the average receive rate; 0 for none.
  uint64_t maxBytesPerSecond = 0;
  // A file larger than this is refused as soon as its size is announced,
  // or as its bytes pass it, and nothing of it is kept; 0 for no bound.
  uint64_t maxFileBytes = 0;
};

// The bounds of the web server's small files, each far above any real one,
// so that a server that announces or sends gigabytes is refused while it
// sends, never after.
constexpr uint64_t kGateFileLimit = 1u << 20;
constexpr uint64_t kNoticeFileLimit = 16u << 20;  // shown up to its first MiB
constexpr uint64_t kPatchListLimit = 16u << 20;
constexpr uint64_t kManifestLimit = 64u << 20;
constexpr uint64_t kSignatureLimit = 64u << 10;
constexpr uint64_t kMirrorListLimit = 64u << 10;

}  // namespace corvanth

#endif  // CORVANTH_NET_TRANSFER_LIMITS_H_
