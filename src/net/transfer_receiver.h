// The receiving end of every transfer: where the bytes go, the checks each
// piece passes, the deadlines the transport does not know, the rate cap's
// pauses and the progress reports.
//
// A transfer ends as soon as the expected bytes are in, whatever the server
// does with the connection afterwards (it gets a moment to end it cleanly,
// so the FTP control connection stays usable); a byte more than expected
// is never written, and the transfer fails.
#ifndef CORVANTH_NET_TRANSFER_RECEIVER_H_
#define CORVANTH_NET_TRANSFER_RECEIVER_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

#include "net/download_tap.h"
#include "net/staged_download.h"
#include "net/transfer_limits.h"
#include "net/transfer_observer.h"
#include "net/transfer_report.h"
#include "net/transport.h"

namespace corvanth {

// Where one file's bytes go, each optional: the staging on disk, a memory
// buffer (small text files) and the tap that checks patch files.
struct DownloadTarget {
  Env* env = nullptr;  // of the staging
  StagedDownload* staging = nullptr;
  std::vector<uint8_t>* memory = nullptr;
  DownloadTap* tap = nullptr;

  // The next bytes of the file, to every destination.
  bool add(const char* data, size_t n);
  // Everything obtained so far is void; staging starts over for total bytes.
  bool startOver(uint64_t total);
  // The staged prefix, read back into the memory buffer and the tap.
  bool replayStaged();
  // n bytes already on hand from offset on, from the staging or the memory
  // buffer; false when neither holds them.
  bool readBack(uint64_t offset, void* out, size_t n);
};

class TransferReceiver : public ByteReceiver {
 public:
  // Why the receiver stopped a transfer.
  enum class Stop {
    none,
    complete,     // the expected bytes are in
    overflow,     // more than expected arrived (a definite fault)
    writeFailed,  // the local side could not take the bytes
    tooSlow,      // under the rate floor for its whole window
    sourceSlow,   // under the source's own floor (a slow mirror)
    notContinued, // the first bytes differ from the staged ones they repeat
    overLimit,    // the file passed TransferLimits::maxFileBytes
  };

  // observer may be null: nothing is reported.
  TransferReceiver(TransferObserver* observer, const TransferLimits& limits, const char* name,
                   DownloadTarget* target);

  // A new attempt: onHand bytes are already obtained, expected in all
  // (0 with known false when the reply will tell).
  void startAttempt(uint64_t onHand, uint64_t expected, bool known, int attempt, int attempts);
  // The attempt asks for the bytes on hand to be sent again from their end
  // minus overlap.size(): those must equal overlap before anything after
  // them is taken, else the transfer stops (notContinued). Empty: none.
  void expectOverlap(std::vector<uint8_t> overlap) {
    overlap_ = std::move(overlap);
    proven_ = 0;
  }
  // The server sends the whole file instead: there is nothing to compare.
  void dropOverlap() { overlap_.clear(); }
  // The size became known from the server's reply (onHand may go to 0 when
  // the server starts over).
  void setExpected(uint64_t expected, uint64_t onHand);
  // A source slower than this (bytes per second, after a few seconds of
  // receiving) is given up; 0 for no such floor.
  void setSourceFloor(double bytesPerSecond) { sourceFloor_ = bytesPerSecond; }

  bool receive(const char* data, size_t n) override;
  bool tick() override;

  Stop stop() const { return stop_; }
  bool complete() const { return known_ && received_ == expected_; }
  uint64_t received() const { return received_; }
  // Bytes that arrived over the network, every attempt together.
  uint64_t fetched() const { return fetched_; }
  // Average rate of this attempt's receiving, bytes per second.
  double averageRate() const;
  double attemptSeconds() const;

  // Reports for the dialog.
  void reportConnecting();
  void reportRetrying(int seconds);
  void reportFinished();

 private:
  using Clock = std::chrono::steady_clock;

  void report(TransferReport::Phase phase, int retryInSeconds);
  uint64_t recentRate(Clock::time_point now) const;
  int positionOf(uint64_t received) const;

  TransferObserver* observer_;  // not owned; may be null
  TransferLimits limits_;
  const char* name_;
  DownloadTarget* target_;  // not owned

  uint64_t expected_ = 0;
  bool known_ = false;
  uint64_t received_ = 0;
  uint64_t fetched_ = 0;
  uint64_t attemptBytes_ = 0;
  int attempt_ = 1;
  int attempts_ = 1;
  Stop stop_ = Stop::none;
  double sourceFloor_ = 0;
  std::vector<uint8_t> overlap_;  // staged bytes the server must repeat first
  size_t proven_ = 0;             // how many of them it did

  Clock::time_point attemptStart_;
  Clock::time_point firstByte_;
  Clock::time_point completed_;
  bool hasFirstByte_ = false;
  // (time, attemptBytes) about twice a second, spanning the floor's window.
  std::deque<std::pair<Clock::time_point, uint64_t>> samples_;

  int lastPosition_ = -1;
  uint64_t reportedBytes_ = 0;
  bool reported_ = false;
  Clock::time_point lastReport_;
};

}  // namespace corvanth

#endif  // CORVANTH_NET_TRANSFER_RECEIVER_H_
