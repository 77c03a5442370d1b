// RateMeter: a sliding window of samples.
#include "client/rate_meter.h"

namespace corvanth {
namespace {

constexpr std::chrono::milliseconds kWindow(5000);      // the rate of the last 5 s
constexpr std::chrono::milliseconds kSampleStep(200);   // finer samples add nothing
constexpr std::chrono::milliseconds kShortestSpan(1000);

}  // namespace

void RateMeter::add(Clock::time_point at, uint64_t total) {
  if (!samples_.empty() && total < samples_.back().total) samples_.clear();
  if (samples_.size() >= 2 && at - samples_[samples_.size() - 2].at < kSampleStep) {
    samples_.back() = {at, total};  // keeps the newest without growing
  } else {
    samples_.push_back({at, total});
  }
  // Keep one sample at or beyond the window's start, so the span stays full.
  while (samples_.size() > 2 && at - samples_[1].at >= kWindow) samples_.pop_front();
}

uint64_t RateMeter::perSecond() const {
  if (samples_.size() < 2) return 0;
  const Sample& first = samples_.front();
  const Sample& last = samples_.back();
  auto span = last.at - first.at;
  if (span < kShortestSpan) return 0;
  double seconds = std::chrono::duration<double>(span).count();
  return static_cast<uint64_t>(static_cast<double>(last.total - first.total) / seconds);
}

}  // namespace corvanth
