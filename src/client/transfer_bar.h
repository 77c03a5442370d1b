// Where the bar and the time left stand for one transfer report: the pure
// arithmetic of what the dialog shows of a transfer, apart from the dialog.
#ifndef CORVANTH_CLIENT_TRANSFER_BAR_H_
#define CORVANTH_CLIENT_TRANSFER_BAR_H_

#include <cstdint>

#include "net/transfer_report.h"

namespace corvanth {

// The pending patches of a run, while a plan runs (count > 0, index >= 0).
struct PlanProgress {
  int count = 0;            // pending patches; 0 while no plan runs
  int index = -1;           // the patch being obtained, from 0
  uint64_t total = 0;       // bytes of the whole plan, 0 when unknown
  uint64_t before = 0;      // bytes of the plan's earlier patches
  uint64_t patchBytes = 0;  // bytes of the current patch, 0 when unknown

  bool running() const { return count > 0 && index >= 0; }
};

struct TransferBar {
  uint64_t done = 0;            // bytes the bar stands for (the plan's, within one)
  int position = 0;             // of 1000; 1000 only for a finished single transfer
  bool knowsRemaining = false;  // the time left can be told
  uint64_t remaining = 0;       // bytes still to come, when known
};

// The bar for report. Within a plan it stands for every pending patch and
// never reaches 1000 (the run says when the plan is done); outside one it
// follows the file, and stays empty while connecting or waiting.
TransferBar transferBar(const TransferReport& report, const PlanProgress& plan);

// The bar's position of 1000 for part of whole; below 1000 unless it is all.
int permille(uint64_t part, uint64_t whole);

}  // namespace corvanth

#endif  // CORVANTH_CLIENT_TRANSFER_BAR_H_
