// transferBar: the plan's share, the file's share, or nothing yet.
#include "client/transfer_bar.h"

namespace corvanth {

int permille(uint64_t part, uint64_t whole) {
  if (whole == 0) return 0;
  if (part >= whole) return 1000;
  return static_cast<int>(static_cast<double>(part) * 1000.0 / static_cast<double>(whole));
}

TransferBar transferBar(const TransferReport& report, const PlanProgress& plan) {
  const bool arriving = report.phase == TransferReport::Phase::receiving ||
                        report.phase == TransferReport::Phase::finished;
  TransferBar bar;
  bar.done = report.received;
  if (plan.running()) {
    const uint64_t current =
        plan.patchBytes != 0 && bar.done > plan.patchBytes ? plan.patchBytes : bar.done;
    bar.done = plan.before + current;
    if (plan.total != 0) {
      bar.position = permille(bar.done, plan.total);
      bar.knowsRemaining = true;
      bar.remaining = plan.total > bar.done ? plan.total - bar.done : 0;
    } else {
      // Sizes unknown: each patch is an equal share of the bar.
      const int share = report.expected > 0 ? permille(report.received, report.expected) : 0;
      bar.position = (plan.index * 1000 + share) / plan.count;
    }
    // The plan is done only when the run says so.
    if (bar.position >= 1000) bar.position = 999;
  } else if (!arriving) {
    bar.position = 0;  // connecting or waiting: nothing to show yet
  } else if (report.expected > 0) {
    bar.position = permille(report.received, report.expected);
    bar.knowsRemaining = true;
    bar.remaining = report.expected > report.received ? report.expected - report.received : 0;
  } else if (report.phase == TransferReport::Phase::finished && report.received > 0) {
    bar.position = 1000;
  }
  return bar;
}

}  // namespace corvanth
