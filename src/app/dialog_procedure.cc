// The dialog procedure, the worker thread and the game launch.
#include <cinttypes>
#include <cstdio>

#include "client/dialog_front_end.h"
#include "client/patch_client.h"
#include "app/startup.h"
#include "platform/instance_lock.h"
#include "platform/own_program.h"
#include "platform/process_launcher.h"
#include "platform/state_directory.h"
#include "platform/trace.h"

namespace corvanth {

bool PatchClient::runDialog(DialogFrontEnd* frontEnd) {
  // Held until the process ends; a client that cannot take it shows nothing.
  if (!acquireInstanceLock(kInstanceLockName)) return false;
  // Only the one client that runs clears what an earlier self-update left.
  removeMovedAsideProgram(env_);
  frontEnd->runModal(this);
  return true;
}

int PatchClient::handleDialogMessage(DialogHost* dialog, int message, intptr_t first,
                                     intptr_t second) {
  (void)second;
  switch (message) {
    case kMessageInitDialog:
      bindControls(dialog);
      remainingTimeLabel_.setText(this->message(12));
      noticeTitle_.setText(this->message(7));
      // Greyed while the run works: the patch run's button 1 starts the game
      // once it completes; the repack-only run's only ever closes the client.
      startButton_.setText(this->message(repackOnly_ ? 14 : 22));
      // The repack-only run contacts no server: its first text is its own.
      if (repackOnly_) {
        statusLine_.setTextFormat(this->message(46), settings_.archiveFile);
      } else {
        statusLine_.setText(this->message(15));
      }
      speedLabel_.setText(this->message(13));
      // While the run works, button 2 alone ends the client, and asks first.
      startButton_.enable(false);
      stopQuestion_ = this->message(70);
      stopCaption_ = this->message(71);
      workerRunning_ = true;
      worker_ = std::thread([this] {
        workerMain();
        finishWorker();
        workerRunning_ = false;
      });
      return 0;
    case kMessageCommand:
      if (first == kStartButton) {
        // Button 1 is disabled while the run works; Enter may still send it.
        if (!patchingDone_ && workerRunning_) return 0;
        if (patchingDone_) launchGame();
        dialog->endDialog(0);
      } else if (first == kCloseButton && confirmStop(dialog)) {
        dialog->endDialog(0);
      }
      return 0;
    case kMessageKeyDown:
      if (first == kKeyEnter && patchingDone_) {
        launchGame();
        dialog->endDialog(0);
      }
      return 0;
    case kMessageClose:
      if (confirmStop(dialog)) dialog->endDialog(0);
      return 0;
    default:
      traceHook("%d message\n", message);
      return 0;
  }
}

bool PatchClient::confirmStop(DialogHost* dialog) {
  if (patchingDone_ || !workerRunning_) return true;
  return dialog->messageBox(stopQuestion_, stopCaption_, BoxButtons::yesNo) == BoxAnswer::yes;
}

void PatchClient::finishWorker() {
  if (patchingDone_) {
    startButton_.enable(true);
    startButton_.focus();  // the run's focus came while it was disabled
    return;
  }
  // The run ended early, or was the repack-only run: the game cannot be
  // started, button 1 stays greyed and button 2 is the way out.
  if (DialogHost* dialog = startButton_.window()) dialog->focusControl(kCloseButton);
}

int PatchClient::workerMain() {
  // In the game directory when it takes files, else in the user's own.
  runLog_.open("", userStateDirectory());
  log("start: corvanth-patch %s, %s run, archive %s, web %s, file server %s", CORVANTH_VERSION,
      repairOnly_ ? "repair" : repackOnly_ ? "repack-only" : "patch", settings_.archiveFile,
      settings_.webHost, settings_.ftpHost);
  traceHook("worker: %s run\n", repairOnly_ ? "repair" : repackOnly_ ? "repack-only" : "patch");
  if (repairOnly_) {
    runRepairOnly();
  } else if (repackOnly_) {
    runRepackOnly();
  } else {
    runPatchSession();
  }
  return 0;
}

bool PatchClient::launchGame() {
  if (!patchingDone_) return false;
  traceHook("starting %s\n", settings_.gameCommandLine);
  if (launchProcess(settings_.gameCommandLine)) return true;
  traceHook("cannot start %s\n", settings_.gameCommandLine);
  // The worker has ended, so this thread may write the controls now. The
  // box is answered before the dialog ends.
  char text[DialogControl::kFormatBufferSize];
  std::snprintf(text, sizeof text, message(41), settings_.gameCommandLine);
  setStatus(text);
  messageBox(text, message(18), BoxButtons::ok);
  return false;
}

}  // namespace corvanth
