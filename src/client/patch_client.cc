// PatchClient: construction, settings, status line, progress bar, boxes.
#include "client/patch_client.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "client/dialog_progress.h"
#include "client/operator_text.h"
#include "trust/manifest.h"

namespace corvanth {

// Builds the message cache for the language and the main archive on env, copies both built-in
// operator keys, then loadDefaults resets the settings, names the current patch "0" and clears
// patchingDone.
PatchClient::PatchClient(Env* env, Language language)
    : messageCache_(language),
      mainArchive_(env),
      operatorPublicKey_(builtInPublicKey()),
      nextOperatorPublicKey_(builtInNextPublicKey()),
      env_(env) {
  loadDefaults();
}

PatchClient::~PatchClient() {
  // Joining first means no worker thread is still using the members while the destructor and the
  // member destructors tear them down.
  joinWorker();
  // The patch archives go first; the main archive only points at them.
  keptPatchArchives_.clear();
}

void PatchClient::joinWorker() {
  // joinable is false when no worker was started or it was already joined, so a second call
  // returns at once.
  if (worker_.joinable()) worker_.join();
}

void PatchClient::loadDefaults() {
  settings_.loadDefaults();
  setCurrentPatchName("0");
  patchingDone_ = false;
}

bool PatchClient::commandLineAsksRepack(const std::string& commandLine) {
  // Any occurrence counts: "game /repak" and "game /repaker" both give true.
  return commandLine.find("/repak") != std::string::npos;
}

bool PatchClient::commandLineAsksRepair(const std::string& commandLine) {
  return commandLine.find("/repair") != std::string::npos ||
         commandLine.find("--repair") != std::string::npos;
}

void PatchClient::setCurrentPatchName(const char* name) {
  // snprintf copies at most kNameFieldSize - 1 = 255 bytes and always terminates, so a longer name
  // is cut. Passing name through "%s" keeps it from being read as a format.
  std::snprintf(currentPatchName_, sizeof currentPatchName_, "%s", name);
}

void PatchClient::bindControls(DialogHost* dialog) {
  statusLine_.bind(dialog, kStatusLine);
  remainingTimeValue_.bind(dialog, kRemainingTimeValue);
  speedValue_.bind(dialog, kSpeedValue);
  progressBar_.bind(dialog, kProgressBar);
  remainingTimeLabel_.bind(dialog, kRemainingTimeLabel);
  speedLabel_.bind(dialog, kSpeedLabel);
  noticeBox_.bind(dialog, kNoticeBox);
  noticeTitle_.bind(dialog, kNoticeTitle);
  startButton_.bind(dialog, kStartButton);
}

void PatchClient::setStatus(const char* text) { statusLine_.setText(text); }

void PatchClient::setStatusFormat(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // The caller's va_list goes straight to the control's formatter, and va_end follows it.
  statusLine_.setTextFormatV(format, args);
  va_end(args);
}

void PatchClient::setProgress(int done, int total) { progressBar_.setProgress(done, total); }

void PatchClient::fillProgress() { progressBar_.fill(); }

BoxAnswer PatchClient::messageBox(const char* text, const char* caption, BoxButtons buttons) {
  DialogHost* dialog = statusLine_.window();
  // With no bound dialog, no box appears. An OK-only box counts as answered OK, and any other set
  // of buttons counts as no, so a question defaults to no.
  if (dialog == nullptr) return buttons == BoxButtons::ok ? BoxAnswer::ok : BoxAnswer::no;
  return dialog->messageBox(withoutControls(text), caption, buttons);
}

void PatchClient::log(const char* format, ...) {
  va_list args;
  va_start(args, format);
  runLog_.write(format, args);
  va_end(args);
}

void PatchClient::endRunEarly(const char* text) {
  // Order: the log line first, then the status line, then the modal box, which blocks until it is
  // dismissed.
  log("run ended: %s", text);
  setStatus(text);
  messageBox(text, message(18), BoxButtons::ok);
}

void PatchClient::endRunEarlyFormat(const char* format, ...) {
  char text[DialogControl::kFormatBufferSize];
  va_list args;
  va_start(args, format);
  // The text is cut at DialogControl::kFormatBufferSize - 1 bytes.
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  endRunEarly(text);
}

void PatchClient::endRunOnFailure(FailureSubject subject, const char* name,
                                  const Failure& failure) {
  // ": " is written only with a non-empty detail. For example, code 5 with no detail logs "name:
  // <kind> (code 5)", and the player sees the catalog text for subject and kind with name as its
  // argument.
  log("%s: %s (code %d)%s%s", name, failureKindName(failure.kind), failure.code,
      failure.detail.empty() ? "" : ": ", failure.detail.c_str());
  endRunEarlyFormat(message(failureMessage(subject, failure.kind)), name);
}

void DialogProgress::report(uint32_t done, uint32_t total) {
  const uint32_t rawDone = done;
  const uint32_t rawTotal = total;
  // Large totals are scaled to a range between 1000 and 2000. For example, total 2500 and done
  // 1000 give scale 2, so the bar gets 500 of 1250.
  if (total > 1000) {
    uint32_t scale = total / 1000;
    done /= scale;
    total /= scale;
  }
  // hasLast_ is false on the first call, so the first report always goes through. After that, an
  // unchanged scaled pair skips both the bar and reportWork, even when the raw counts moved.
  if (hasLast_ && done == lastDone_ && total == lastTotal_) return;
  hasLast_ = true;
  lastDone_ = done;
  lastTotal_ = total;
  client_->setProgress(static_cast<int>(done), static_cast<int>(total));
  client_->reportWork(unit_, rawDone, rawTotal);
}

}  // namespace corvanth
