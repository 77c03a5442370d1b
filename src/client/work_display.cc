// What the dialog shows of long work: transfers (status line, bar, speed and
// remaining-time fields), the plan of pending patches, and the counts of
// archive operations.
#include <chrono>
#include <cstdarg>
#include <cstdio>

#include "client/elided_name.h"
#include "client/patch_client.h"
#include "client/progress_text.h"
#include "client/transfer_bar.h"

namespace corvanth {
namespace {

// printf into a string; texts of the catalog are formats of at most 255
// characters with short arguments.
std::string formatText(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string formatText(const char* format, ...) {
  char buffer[DialogControl::kFormatBufferSize];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return buffer;
}

}  // namespace

void PatchClient::reportTransfer(const char* name, uint32_t received, int32_t expected) {
  TransferReport report;
  report.name = name;
  report.phase = TransferReport::Phase::receiving;
  report.received = received;
  report.expected = expected > 0 ? static_cast<uint64_t>(expected) : 0;
  reportTransfer(report);
}

void PatchClient::reportTransfer(const TransferReport& report) {
  const char* name = report.name != nullptr ? report.name : "";
  if (report.phase == TransferReport::Phase::finished) {
    log("transfer %s: %llu of %llu bytes%s", name,
        static_cast<unsigned long long>(report.received),
        static_cast<unsigned long long>(report.expected),
        report.expected != 0 && report.received == report.expected ? "" : " (incomplete)");
  }
  const bool arriving = report.phase == TransferReport::Phase::receiving ||
                        report.phase == TransferReport::Phase::finished;
  // Scripts get every count, after the text it belongs to; the front-end
  // thins them as it prints.
  auto sendCounts = [&] {
    if (arriving && statusLine_.window() != nullptr) {
      statusLine_.window()->transferCounts(name, report.received, report.expected);
    }
  };

  // Within a plan the bar and the time left stand for every pending patch.
  const PlanProgress plan{planCount_, planIndex_, planTotal_, planBefore_, patchBytes_};
  const TransferBar bar = transferBar(report, plan);
  const uint64_t done = bar.done;
  const int position = bar.position;

  // Reports can come far more often than anyone can read: one that would
  // show the same bar within a tenth of a second is only counted.
  const auto now = RateMeter::Clock::now();
  rate_.add(now, done);
  const int phase = static_cast<int>(report.phase);
  if (phase == shownPhase_ && position == shownPosition_ &&
      report.phase != TransferReport::Phase::finished &&
      now - shownAt_ < std::chrono::milliseconds(100) && shownName_ == name) {
    sendCounts();
    return;
  }
  shownPhase_ = phase;
  shownPosition_ = position;
  shownAt_ = now;
  shownName_ = name;

  // A long name gives way in its middle, so that the sizes stay in view.
  DialogHost* host = statusLine_.window();
  auto line = [&](const std::string& shownName) {
    return transferStatusText(report, shownName.c_str(), plan);
  };
  auto fits = [host](const std::string& text) {
    return host == nullptr || host->fitsOnOneLine(kStatusLine, text);
  };
  setStatus(lineWithElidedName(name, line, fits).c_str());
  sendCounts();
  setProgress(position, 1000);

  uint64_t perSecond = report.bytesPerSecond != 0 ? report.bytesPerSecond : rate_.perSecond();
  if (!arriving) perSecond = 0;  // connecting or waiting: nothing flows
  showRateFields(perSecond, bar.knowsRemaining, bar.remaining, true);
}

std::string PatchClient::transferStatusText(const TransferReport& report, const char* name,
                                            const PlanProgress& plan) {
  std::string text;
  if (report.phase == TransferReport::Phase::connecting) {
    text = formatText(message(63), name);
  } else if (report.phase == TransferReport::Phase::retrying) {
    // attempt is the one that failed; the next is announced.
    int next = report.attempt < report.attempts ? report.attempt + 1 : report.attempts;
    text = formatText(message(64), name, report.retryInSeconds, next, report.attempts);
  } else if (report.expected > 0) {
    text = formatText(message(60), name, formatSize(report.received).c_str(),
                      formatSize(report.expected).c_str());
  } else {
    text = formatText(message(61), name, formatSize(report.received).c_str());
  }
  if (plan.running()) text = formatText(message(62), plan.index + 1, plan.count, text.c_str());
  return text;
}

void PatchClient::beginPatchPlan(int count, uint64_t totalBytes) {
  planCount_ = count > 0 ? count : 0;
  planIndex_ = -1;
  planTotal_ = totalBytes;
  planBefore_ = 0;
  patchBytes_ = 0;
  shownPosition_ = -1;
  rate_.reset();
}

void PatchClient::beginPatch(int index, uint64_t bytes) {
  // The earlier patches count as done, whether fetched or found on disk.
  if (planIndex_ >= 0) planBefore_ += patchBytes_;
  planIndex_ = index;
  patchBytes_ = bytes;
  shownPosition_ = -1;
}

void PatchClient::endPatchPlan() {
  planCount_ = 0;
  planIndex_ = -1;
}

void PatchClient::reportWork(WorkUnit unit, uint64_t done, uint64_t total) {
  if (unit == WorkUnit::none) return;
  if (unit == WorkUnit::entries) {
    setStatusFormat(message(68), formatCount(done).c_str(), formatCount(total).c_str());
  } else {
    setStatusFormat(message(69), formatSize(done).c_str(), formatSize(total).c_str());
  }
  rate_.add(RateMeter::Clock::now(), done);
  showRateFields(rate_.perSecond(), true, total > done ? total - done : 0,
                 unit == WorkUnit::bytes);
}

void PatchClient::showRateFields(uint64_t perSecond, bool knowsRemaining, uint64_t remaining,
                                 bool showSpeed) {
  std::string speed = " ";
  std::string time = " ";
  if (perSecond > 0) {
    if (showSpeed) speed = formatRate(perSecond);
    if (knowsRemaining) {
      const DurationFormats formats = {message(65), message(66), message(67)};
      time = formatDuration((remaining + perSecond - 1) / perSecond, formats);
    }
  }
  if (!rateLabelsShown_ && (speed != " " || time != " ")) {
    rateLabelsShown_ = true;
    remainingTimeLabel_.show();
    speedLabel_.show();
  }
  setField(speedValue_, &shownSpeed_, speed);
  setField(remainingTimeValue_, &shownTime_, time);
}

void PatchClient::setField(const DialogControl& control, std::string* shown,
                           const std::string& text) {
  // The fields start as " " in the template.
  if (*shown == text || (shown->empty() && text == " ")) return;
  *shown = text;
  control.setText(text.c_str());
}

}  // namespace corvanth
