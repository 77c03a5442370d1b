// The progress sink of archive operations that drives the dialog's bar.
#ifndef CORVANTH_CLIENT_DIALOG_PROGRESS_H_
#define CORVANTH_CLIENT_DIALOG_PROGRESS_H_

#include <cstdint>

#include "archive/progress_sink.h"

namespace corvanth {

class PatchClient;

// What an archive operation counts: entries written (the save) or bytes
// copied (the repack); none leaves the status line alone.
enum class WorkUnit { none, entries, bytes };

// Scales reports to at most 1999 steps and drops a pair equal to the last
// one, so the bar is touched only when its shown value changes. With a unit,
// each shown step also puts the counts and the time left into the dialog.
class DialogProgress : public ProgressSink {
 public:
  explicit DialogProgress(PatchClient* client, WorkUnit unit = WorkUnit::none)
      : client_(client), unit_(unit) {}
  void report(uint32_t done, uint32_t total) override;

 private:
  bool hasLast_ = false;  // the first report always reaches the bar
  uint32_t lastDone_ = 0;
  uint32_t lastTotal_ = 0;
  PatchClient* client_;  // not owned
  WorkUnit unit_;
};

}  // namespace corvanth

#endif  // CORVANTH_CLIENT_DIALOG_PROGRESS_H_
