// The tap that checks a patch file against its manifest entry: its size and
// SHA-256, hashed while the file arrives. Large files are hashed on a
// helper thread from copies of the arriving pieces, so the transfer never
// waits for the hash; accept() waits for the helper and compares.
#ifndef CORVANTH_CLIENT_PATCH_HASH_TAP_H_
#define CORVANTH_CLIENT_PATCH_HASH_TAP_H_

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/download_tap.h"
#include "trust/crypto.h"

namespace corvanth {

class PatchHashTap : public DownloadTap {
 public:
  // Bytes are handed to the helper in pieces of this size.
  static constexpr size_t kPieceSize = size_t{4} << 20;
  // At most this many pieces wait for the helper, so the tap holds at most
  // 32 MiB however large the file. A transfer that finds the queue full
  // waits until it is down to kResumeWaitingPieces: few wake-ups, which
  // cost most on a busy machine.
  static constexpr size_t kMaxWaitingPieces = 8;
  static constexpr size_t kResumeWaitingPieces = 2;

  PatchHashTap(uint64_t expectedSize, const trust::Sha256Digest& expectedDigest);
  ~PatchHashTap() override;
  PatchHashTap(const PatchHashTap&) = delete;
  PatchHashTap& operator=(const PatchHashTap&) = delete;

  void consume(const uint8_t* data, size_t n) override;
  void restart() override;
  // True when exactly the expected size arrived with the expected digest.
  bool accept() override;
  // "expected N bytes, SHA-256 X; received M bytes, SHA-256 Y".
  std::string refusal() const override;

 private:
  void hashLoop();
  // Hands the filling piece to the helper (or hashes it here without one).
  void handOver();
  // Waits until the helper has hashed everything handed over.
  void drain();

  const uint64_t expectedSize_;
  const trust::Sha256Digest expectedDigest_;
  uint64_t consumed_ = 0;
  bool tooLong_ = false;
  bool finished_ = false;
  trust::Sha256Digest received_{};  // once accept() has hashed everything

  trust::Sha256 hash_;           // touched by the helper while it runs
  std::vector<uint8_t> filling_;  // the piece being filled, transfer side

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::vector<uint8_t>> waiting_;  // guarded by mutex_
  // Hashed pieces kept for reuse, so a large file does not fault in fresh
  // pages for every piece; guarded by mutex_.
  std::vector<std::vector<uint8_t>> spare_;
  bool busy_ = false;                          // helper is hashing a piece
  bool full_ = false;  // the transfer waits for the queue to shrink
  bool stopping_ = false;
  std::thread helper_;  // only for files of more than one piece
};

}  // namespace corvanth

#endif  // CORVANTH_CLIENT_PATCH_HASH_TAP_H_
