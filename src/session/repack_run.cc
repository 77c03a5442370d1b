// The repack: a compact copy of the main archive put in the archive file's
// place, used after a patch run's save and alone by the "/repak" run.
#include <chrono>

#include "client/dialog_progress.h"
#include "client/patch_client.h"
#include "platform/trace.h"

namespace corvanth {

namespace {

// Fixed name in the game directory, not a setting.
constexpr char kRepackFile[] = "tmpdata.vdt";
// The caption of the session's own error boxes; not a catalog text.
constexpr int kErrorCaption = 18;  // the catalog's "Error", in the player's language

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
  const auto start = std::chrono::steady_clock::now();
  const auto seconds = [&start] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  const uint32_t before = mainArchive_.fileSize();
  if (!isArchiveRepackable()) {
    log("repack of %s refused: it is a symbolic link", settings_.archiveFile);
    return false;
  }
  DialogProgress progress(this, WorkUnit::bytes);
  // A failed repack leaves the archive open and unchanged; whatever it wrote
  // stays in the temporary file.
  if (!mainArchive_.repack(kRepackFile, &progress)) {
    log("repack of %s failed after %.2f s", settings_.archiveFile, seconds());
    return false;
  }
  mainArchive_.close();
  // The copy is on disk (the repack synced it); one rename, durable when it
  // returns, replaces the archive, so there is never a moment without one.
  // When it fails the old archive stays valid and the copy keeps its
  // temporary name.
  const bool swapped = env_->renameFile(kRepackFile, settings_.archiveFile);
  uint64_t after = 0;
  env_->fileSize(settings_.archiveFile, &after);
  log("repack of %s: %u bytes before, %llu after, %.2f s%s", settings_.archiveFile, before,
      static_cast<unsigned long long>(after), seconds(),
      swapped ? "" : " (the copy could not replace the archive)");
  return swapped;
}

void PatchClient::runRepackOnly() {
  setProgress(0, 1000);
  setStatusFormat(message(46), settings_.archiveFile);
  // A missing or damaged archive is a failure here, not "nothing to do": the
  // player asked for this archive to be rebuilt.
  // Without an archive there is nothing to rebuild: said in the status line
  // only, since no work of the player's is at stake.
  uint64_t size = 0;
  if (!env_->fileSize(settings_.archiveFile, &size) || size == 0) {
    log("repack: no archive %s", settings_.archiveFile);
    fillProgress();
    setStatusFormat(message(38), settings_.archiveFile);
    return;
  }
  if (!checkGameFolderWritable() || !checkArchiveReadable()) return;
  if (!mainArchive_.openFile(settings_.archiveFile)) {
    endRunEarlyFormat(message(39), settings_.archiveFile);
    return;
  }
  if (!repackArchive()) {
    setStatusFormat(message(48), settings_.archiveFile);
    messageBox(message(31), kErrorCaption, BoxButtons::ok);
    return;
  }
  fillProgress();
  markRunCompleted();  // patchingDone stays false: the game cannot be started
  setStatus(message(47));
}

}  // namespace corvanth
