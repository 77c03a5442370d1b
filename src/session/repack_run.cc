// The repack: a compact copy of the main archive put in the archive file's
// place, used after a patch run's save and alone by the "/repak" run.
#include "app/dialog_progress.h"
#include "app/patch_client.h"
#include "platform/trace.h"

namespace corvanth {

namespace {

// Fixed name in the game directory, not a setting.
constexpr char kRepackFile[] = "tmpdata.vdt";
// The caption of the session's own error boxes; not a catalog text.
constexpr char kErrorCaption[] = "Error";

}  // namespace

bool PatchClient::isArchiveRepackable() {
  // A linked archive file is not repacked: the copy would have to go beside
  // the link's target, outside the game directory, and the rename would
  // replace the link rather than the file it names. Saves still work on it.
  if (env_->isLinkFree(settings_.archiveFile)) return true;
  traceHook("repack refused: %s is a symbolic link\n", settings_.archiveFile);
  return false;
}

bool PatchClient::repackArchive() {
  if (!isArchiveRepackable()) return false;
  DialogProgress progress(this, WorkUnit::bytes);
  // A failed repack leaves the archive open and unchanged; whatever it wrote
  // stays in the temporary file.
  if (!mainArchive_.repack(kRepackFile, &progress)) return false;
  mainArchive_.close();
  // The copy is on disk (the repack synced it); one rename, durable when it
  // returns, replaces the archive, so there is never a moment without one.
  // When it fails the old archive stays valid and the copy keeps its
  // temporary name.
  return env_->renameFile(kRepackFile, settings_.archiveFile);
}

void PatchClient::runRepackOnly() {
  setProgress(0, 1000);
  setStatusFormat(message(10), currentPatchName_);
  // An archive that cannot be opened has nothing to repack.
  if (mainArchive_.openFile(settings_.archiveFile) && !repackArchive()) {
    messageBox(message(31), kErrorCaption, BoxButtons::ok);
    return;
  }
  fillProgress();
  markRunCompleted();  // patchingDone stays false: the game cannot be started
  setStatus(message(21));
}

}  // namespace corvanth
