// What the transfer layer tells its observer about one transfer. The
// transfer layer fills it; the observer (the patch client) decides what the
// status line, the bar and the speed and remaining-time fields show.
#ifndef CORVANTH_NET_TRANSFER_REPORT_H_
#define CORVANTH_NET_TRANSFER_REPORT_H_

#include <cstdint>

namespace corvanth {

struct TransferReport {
  enum class Phase {
    connecting,  // asking the server; nothing of this attempt has arrived
    receiving,   // bytes are arriving
    retrying,    // the last attempt failed; waiting before the next one
    finished,    // the last report of this transfer, whatever the outcome
  };

  const char* name = "";        // the file's name as the server knows it
  Phase phase = Phase::receiving;
  uint64_t received = 0;        // bytes on hand, staged ones of earlier attempts included
  uint64_t expected = 0;        // 0 when unknown
  uint64_t bytesPerSecond = 0;  // recent rate of this transfer; 0 before it is known
  int attempt = 1;              // 1 for the first try
  int attempts = 1;             // the most that will be made
  int retryInSeconds = 0;       // phase retrying: the pause before the next attempt
};

}  // namespace corvanth

#endif  // CORVANTH_NET_TRANSFER_REPORT_H_
