// How the transfer layer reports to whoever started a transfer, as a
// library reports through the callbacks its caller set: the progress of
// each transfer for the dialog, and a line for the run log where an attempt
// failed. The transfer layer knows nothing else of its caller.
#ifndef CORVANTH_NET_TRANSFER_OBSERVER_H_
#define CORVANTH_NET_TRANSFER_OBSERVER_H_

#include <string>

#include "net/transfer_report.h"

namespace corvanth {

class TransferObserver {
 public:
  virtual ~TransferObserver() = default;
  // One report of a transfer; report.name lives as long as the transfer.
  // Called on the thread that runs the transfer.
  virtual void transferReported(const TransferReport& report) = 0;
  // One line for the run log, without its time stamp or line end.
  virtual void transferLogged(const std::string& line) = 0;
};

}  // namespace corvanth

#endif  // CORVANTH_NET_TRANSFER_OBSERVER_H_
