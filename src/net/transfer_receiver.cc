// TransferReceiver: checks, deadlines, pacing and reports per piece.
#include "net/transfer_receiver.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>


namespace corvanth {

namespace {

// Replaying staged bytes goes in pieces this large.
constexpr size_t kReplayChunk = 256 * 1024;
// Samples for the rate floor and the shown rate are this far apart.
constexpr double kSampleSeconds = 0.5;
// The shown rate is the average over this many recent seconds.
constexpr double kShownRateSeconds = 3;
// A source's own floor applies after this many seconds of receiving.
constexpr double kSourceJudgedAfterSeconds = 5;
// How long a server may take to end a transfer whose bytes are all in.
constexpr double kCompleteGraceSeconds = 0.5;

double secondsBetween(std::chrono::steady_clock::time_point a,
                      std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

}  // namespace

bool DownloadTarget::add(const char* data, size_t n) {
  // As bytes of the buffer's own type, so that the insert is one memcpy and
  // not a conversion loop over every byte.
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(data);
  if (memory != nullptr) memory->insert(memory->end(), bytes, bytes + n);
  if (staging != nullptr && !staging->append(data, n)) return false;
  if (tap != nullptr) tap->consume(bytes, n);
  return true;
}

bool DownloadTarget::startOver(uint64_t total) {
  if (memory != nullptr) memory->clear();
  if (tap != nullptr) tap->restart();
  return staging == nullptr || staging->restart(total);
}

bool DownloadTarget::replayStaged() {
  if (staging == nullptr || (memory == nullptr && tap == nullptr)) return true;
  std::vector<uint8_t> chunk(kReplayChunk);
  for (uint64_t offset = 0; offset < staging->staged();) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(kReplayChunk, staging->staged() - offset));
    if (!staging->read(offset, chunk.data(), n)) return false;
    if (memory != nullptr) memory->insert(memory->end(), chunk.data(), chunk.data() + n);
    if (tap != nullptr) tap->consume(chunk.data(), n);
    offset += n;
  }
  return true;
}

bool DownloadTarget::readBack(uint64_t offset, void* out, size_t n) {
  if (staging != nullptr) return staging->read(offset, out, n);
  if (memory == nullptr || offset > memory->size() || n > memory->size() - offset) return false;
  std::copy_n(memory->data() + offset, n, static_cast<uint8_t*>(out));
  return true;
}

TransferReceiver::TransferReceiver(TransferObserver* observer, const TransferLimits& limits,
                                   const char* name, DownloadTarget* target)
    : observer_(observer), limits_(limits), name_(name), target_(target) {}

void TransferReceiver::startAttempt(uint64_t onHand, uint64_t expected, bool known, int attempt,
                                    int attempts) {
  received_ = onHand;
  expected_ = expected;
  known_ = known;
  attempt_ = attempt;
  attempts_ = attempts;
  attemptBytes_ = 0;
  stop_ = Stop::none;
  overlap_.clear();
  proven_ = 0;
  attemptStart_ = Clock::now();
  hasFirstByte_ = false;
  samples_.clear();
  samples_.emplace_back(attemptStart_, 0);
}

void TransferReceiver::setExpected(uint64_t expected, uint64_t onHand) {
  expected_ = expected;
  known_ = true;
  received_ = onHand;
}

bool TransferReceiver::receive(const char* data, size_t n) {
  if (proven_ < overlap_.size()) {
    // Bytes the staging holds already: compared, never written. One that
    // differs means the server did not continue where asked (it ignored the
    // offset, or the file changed), and nothing of it is kept.
    const size_t take = std::min(n, overlap_.size() - proven_);
    if (std::memcmp(data, overlap_.data() + proven_, take) != 0) {
      stop_ = Stop::notContinued;
      return false;
    }
    proven_ += take;
    fetched_ += take;
    attemptBytes_ += take;
    data += take;
    n -= take;
    if (n == 0) return true;
  }
  if (limits_.maxFileBytes > 0 && n > limits_.maxFileBytes - std::min(received_, limits_.maxFileBytes)) {
    stop_ = Stop::overLimit;
    return false;
  }
  if (!known_ || n > expected_ - received_) {
    // Nothing of a piece that goes past the end is kept.
    stop_ = Stop::overflow;
    return false;
  }
  if (!target_->add(data, n)) {
    stop_ = Stop::writeFailed;
    return false;
  }
  Clock::time_point now = Clock::now();
  if (!hasFirstByte_) {
    hasFirstByte_ = true;
    firstByte_ = now;
  }
  received_ += n;
  fetched_ += n;
  attemptBytes_ += n;
  // The cap holds the average of the attempt: receipt waits until the
  // bytes so far are due.
  if (limits_.maxBytesPerSecond > 0) {
    double due = static_cast<double>(attemptBytes_) / static_cast<double>(limits_.maxBytesPerSecond);
    double early = due - secondsBetween(firstByte_, now);
    if (early > 0) std::this_thread::sleep_for(std::chrono::duration<double>(early));
  }
  if (received_ == expected_) {
    // The server's own end normally follows at once; one that keeps the
    // connection open is cut off by tick() a moment later.
    stop_ = Stop::complete;
    completed_ = now;
  }
  return true;
}

bool TransferReceiver::tick() {
  Clock::time_point now = Clock::now();
  if (stop_ == Stop::complete) return secondsBetween(completed_, now) < kCompleteGraceSeconds;
  if (stop_ != Stop::none) return false;
  if (secondsBetween(samples_.back().first, now) >= kSampleSeconds) {
    samples_.emplace_back(now, attemptBytes_);
  }
  // The oldest sample kept is the newest one at or before the window's start.
  const double window = limits_.floorWindowSeconds;
  while (samples_.size() >= 2 && secondsBetween(samples_[1].first, now) >= window) {
    samples_.pop_front();
  }
  uint64_t floor = limits_.floorBytesPerSecond;
  if (limits_.maxBytesPerSecond > 0) floor = std::min(floor, limits_.maxBytesPerSecond / 2);
  if (floor > 0 && secondsBetween(samples_.front().first, now) >= window) {
    double bytes = static_cast<double>(attemptBytes_ - samples_.front().second);
    if (bytes < static_cast<double>(floor) * window) {
      stop_ = Stop::tooSlow;
      return false;
    }
  }
  if (sourceFloor_ > 0 && hasFirstByte_ &&
      secondsBetween(firstByte_, now) >= kSourceJudgedAfterSeconds &&
      averageRate() < sourceFloor_) {
    stop_ = Stop::sourceSlow;
    return false;
  }
  // The bar moves in thousandths; the line also refreshes about once a
  // second so the rate shows for a slow transfer.
  if (!known_ || !hasFirstByte_) return true;
  if (positionOf(received_) != lastPosition_ ||
      (received_ != reportedBytes_ && secondsBetween(lastReport_, now) >= 1)) {
    report(TransferReport::Phase::receiving, 0);
  }
  return true;
}

double TransferReceiver::attemptSeconds() const {
  if (!hasFirstByte_) return 0;
  return secondsBetween(firstByte_, Clock::now());
}

double TransferReceiver::averageRate() const {
  double seconds = attemptSeconds();
  if (seconds <= 0) return 0;
  return static_cast<double>(attemptBytes_) / seconds;
}

uint64_t TransferReceiver::recentRate(Clock::time_point now) const {
  if (samples_.empty()) return 0;
  // The newest sample at least kShownRateSeconds old, else the oldest.
  auto base = samples_.front();
  for (auto it = samples_.rbegin(); it != samples_.rend(); ++it) {
    if (secondsBetween(it->first, now) >= kShownRateSeconds) {
      base = *it;
      break;
    }
  }
  double seconds = secondsBetween(base.first, now);
  if (seconds < kSampleSeconds) return 0;
  return static_cast<uint64_t>(static_cast<double>(attemptBytes_ - base.second) / seconds);
}

int TransferReceiver::positionOf(uint64_t received) const {
  if (!known_ || expected_ == 0 || received >= expected_) return 1000;
  return static_cast<int>(static_cast<double>(received) * 1000.0 / static_cast<double>(expected_));
}

void TransferReceiver::report(TransferReport::Phase phase, int retryInSeconds) {
  Clock::time_point now = Clock::now();
  TransferReport line;
  line.name = name_;
  line.phase = phase;
  line.received = received_;
  line.expected = known_ ? expected_ : 0;
  line.bytesPerSecond = recentRate(now);
  line.attempt = attempt_;
  line.attempts = attempts_;
  line.retryInSeconds = retryInSeconds;
  if (observer_ != nullptr) observer_->transferReported(line);
  lastPosition_ = positionOf(received_);
  reportedBytes_ = received_;
  reported_ = true;
  lastReport_ = now;
}

void TransferReceiver::reportConnecting() {
  // The first attempt of a fresh transfer shows nothing until bytes come,
  // so that a file fetched at once reads as one line.
  if (attempt_ > 1) report(TransferReport::Phase::connecting, 0);
}

void TransferReceiver::reportRetrying(int seconds) {
  report(TransferReport::Phase::retrying, seconds);
}

void TransferReceiver::reportFinished() {
  // A transfer that showed nothing and moved nothing stays silent.
  if (!reported_ && received_ == 0) return;
  report(TransferReport::Phase::finished, 0);
}

}  // namespace corvanth
