// The recent rate of a growing amount (bytes received, entries written),
// from timed samples of its running total.
#ifndef CORVANTH_CLIENT_RATE_METER_H_
#define CORVANTH_CLIENT_RATE_METER_H_

#include <chrono>
#include <cstdint>
#include <deque>

namespace corvanth {

class RateMeter {
 public:
  using Clock = std::chrono::steady_clock;

  // Forgets every sample.
  void reset() { samples_.clear(); }
  // The running total at a moment. A total below the last one starts over
  // (a transfer that began again from zero).
  void add(Clock::time_point at, uint64_t total);
  // Units per second over the last few seconds; 0 until the samples span a
  // second, since a rate from a blink of time misleads.
  uint64_t perSecond() const;

 private:
  struct Sample {
    Clock::time_point at;
    uint64_t total;
  };
  std::deque<Sample> samples_;  // oldest first, at most kept for the window
};

}  // namespace corvanth

#endif  // CORVANTH_CLIENT_RATE_METER_H_
