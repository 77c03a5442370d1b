// The patch run: gate, notice and patch list (first half), then fetching and
// applying every newer patch, the save, the repack offer and the new
// version (second half), and the completion steps both halves end with.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "client/dialog_progress.h"
#include "client/patch_client.h"
#include "archive/byte_source.h"
#include "archive/resource_archive.h"
#include "net/staged_download.h"
#include "package/file_names.h"
#include "session/patch_list.h"

namespace corvanth {

namespace {

// The caption of the session's own error boxes; not a catalog text.
constexpr int kErrorCaption = 18;  // the catalog's "Error", in the player's language

// True when the gate file's first four bytes close patching. A file too
// short to hold them cannot say "deny" and leaves patching open.
bool gateSaysDeny(FileByteSource* gate) {
  if (gate->size() < 4) return false;
  const uint8_t* head = gate->read(0, 4);
  return head != nullptr && std::memcmp(head, "deny", 4) == 0;
}

// Failures of a web file that no earlier copy may cover for: the server
// sent something no such file can be, or the disk refused the bytes.
bool endsRunOnWebFile(FailureKind kind) {
  switch (kind) {
    case FailureKind::tooLarge:
    case FailureKind::noSpace:
    case FailureKind::ioError:
    case FailureKind::readOnly:
    case FailureKind::refusedPath:
      return true;
    default:
      return false;
  }
}

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

void PatchClient::runPatchSession() {
  if (!checkGameFolderWritable()) return;  // not even the gate file would land
  openInternet();  // when it fails, every transfer below fails too
  webFilesFresh_ = fetchWebFile(settings_.gateFile, kGateFileLimit);
  webServerAnswered_ = lastHttpStatus_ != 0;
  // A gate file refused for its size, or one that cannot be stored, ends
  // the run with that cause: an earlier copy must not decide instead.
  if (!webFilesFresh_ && endsRunOnWebFile(lastFetchFailure_.kind)) {
    endRunOnFailure(FailureSubject::webFile, settings_.gateFile, lastFetchFailure_);
    return;
  }

  // The local copy decides, fresh or left by an earlier run.
  FileByteSource gate(env_);
  if (!gate.openRead(settings_.gateFile)) {
    endRunEarly(message(35));
    return;
  }
  if (gateSaysDeny(&gate)) {
    gate.close();
    showNoticeFile(settings_.closedNoticeFile);
    log("patching closed by the gate file%s", webFilesFresh_ ? "" : " of an earlier run");
    setStatus(message(50));
    return;
  }
  gate.close();
  showNoticeFile(settings_.patchNoticeFile);

  if (!fetchWebFile(settings_.patchListFile, kPatchListLimit)) {
    webFilesFresh_ = false;
    if (endsRunOnWebFile(lastFetchFailure_.kind)) {
      endRunOnFailure(FailureSubject::webFile, settings_.patchListFile, lastFetchFailure_);
      return;
    }
  }
  if (lastHttpStatus_ != 0) webServerAnswered_ = true;
  PatchList list;
  list.load(settings_.patchListFile, env_);
  sweepStagingLeftovers(list);
  clearLastFileFailure();
  const uint32_t localVersion = readLocalVersion();
  // A held version file would read as no version: every patch again.
  if (lastFileFailure().kind == FailureKind::inUse) {
    endRunOnFailure(FailureSubject::versionFile, settings_.versionFile, lastFileFailure());
    return;
  }
  log("versions: local %u, published %d%s", localVersion, list.highestNumber(),
      webFilesFresh_ ? "" : " (earlier run's files: the server was not reached)");
  if (!checkManifest(list, localVersion)) return;  // refused or expired: nothing changes
  if (localVersion >= static_cast<uint32_t>(list.highestNumber())) {
    completeRun();  // nothing newer; the version file stays as it is
    return;
  }
  applyPendingPatches(list, localVersion);
}

void PatchClient::sweepStagingLeftovers(const PatchList& list) {
  // A crash between a commit's rename and its sidecar's deletion leaves a
  // sidecar without its part file; every name the run may stage is looked
  // at once, so none stays for good.
  for (const char* name : {settings_.gateFile, settings_.patchNoticeFile,
                           settings_.closedNoticeFile, settings_.patchListFile}) {
    StagedDownload::sweepLeftover(env_, name);
  }
  for (const PatchListEntry& entry : list.entries()) {
    if (isPlainFileName(entry.fileName.c_str())) StagedDownload::sweepLeftover(env_, entry.fileName);
  }
}

bool PatchClient::fetchWebFile(const char* name, uint64_t maxBytes) {
  const auto start = std::chrono::steady_clock::now();
  const bool fetched = downloadHttpFile(settings_.webHost, settings_.webDirectory, name, maxBytes);
  uint64_t size = 0;
  env_->fileSize(name, &size);
  char answer[32] = "no answer";
  if (lastHttpStatus_ != 0) std::snprintf(answer, sizeof answer, "HTTP %d", lastHttpStatus_);
  if (fetched) {
    log("web file %s: fetched (%s), %llu bytes on disk, %.2f s", name, answer,
        static_cast<unsigned long long>(size), secondsSince(start));
  } else {
    const Failure& why = lastFetchFailure_;
    log("web file %s: not fetched (%s): %s (code %d)%s%s; %llu bytes of an earlier copy on "
        "disk, %.2f s",
        name, answer, failureKindName(why.kind), why.code, why.detail.empty() ? "" : ": ",
        why.detail.c_str(), static_cast<unsigned long long>(size), secondsSince(start));
  }
  return fetched;
}

void PatchClient::applyPendingPatches(const PatchList& list, uint32_t localVersion) {
  if (!checkArchiveReadable()) return;
  setStatus(message(16));
  loadMirrorList(settings_.webHost, settings_.webDirectory);  // optional
  ftpUnreachable_ = false;
  ftpDeferred_ = takeSizesFromManifest(list, localVersion);
  if (ftpDeferred_) {
    log("sizes from the manifest: the file server only for a file no mirror delivers");
  } else {
    if (!connectFtp(settings_.ftpHost)) {
      endFtpUnreachable();
      return;
    }
    changeFtpDirectory(settings_.ftpDirectory);  // a failure shows as an empty listing
    listFtpDirectory();
  }
  if (!checkDiskSpace(list, localVersion)) return;

  const auto& entries = list.entries();
  const size_t first = list.firstNewer(localVersion);
  uint64_t planBytes = 0;
  for (size_t i = first; i < entries.size(); ++i) {
    planBytes += static_cast<uint32_t>(serverListing_.sizeOf(entries[i].fileName));
  }
  beginPatchPlan(static_cast<int>(entries.size() - first), planBytes);
  for (size_t i = first; i < entries.size(); ++i) {
    clearLastFileFailure();  // a held file is told apart from here on
    setCurrentPatchName(entries[i].fileName.c_str());
    const char* name = currentPatchName_;
    beginPatch(static_cast<int>(i - first), static_cast<uint32_t>(serverListing_.sizeOf(name)));
    if (!isPlainFileName(name) || !serverListing_.contains(name)) {
      log("patch %s: not in the file server's listing", name);
      endPatchNotObtained(name, {FailureKind::missing, 0, "not in the file server's listing"});
      return;
    }
    if (!obtainPatch(name)) return;
  }
  endPatchPlan();
  disconnectFtp();
  ftpDeferred_ = false;

  setStatus(message(20));
  const uint32_t newVersion = static_cast<uint32_t>(list.highestNumber());
  const auto saveStart = std::chrono::steady_clock::now();
  clearLastFileFailure();
  if (!saveArchive()) {
    log("save of %s failed after %.2f s", settings_.archiveFile, secondsSince(saveStart));
    if (lastFileFailure().kind == FailureKind::inUse) {
      // Nothing was written: the file never opened. Not damaged, not full.
      mainArchive_.close();
      endRunOnFailure(FailureSubject::archive, settings_.archiveFile, lastFileFailure());
      return;
    }
    endSaveFailed();
    return;
  }
  log("save of %s: %u bytes, %.2f s", settings_.archiveFile, mainArchive_.fileSize(),
      secondsSince(saveStart));
  // The saved archive holds every patch of the run: the version is recorded
  // now, before the repack, so that a repack cut short by a crash (or one
  // that fails) never leaves the next run applying the patches again to
  // the compact file, where its waste measure would no longer offer a repack.
  const uint64_t fivefoldFree = uint64_t{5} * mainArchive_.freeBytes();
  const uint32_t archiveSize = mainArchive_.fileSize();
  clearLastFileFailure();
  if (!writeLocalVersion(newVersion)) {
    // The archive holds the new version, the version file the old one: the
    // next run applies the same patches again, which leaves the same result.
    Failure failure = lastFileFailure();
    if (!failure.failed()) failure.kind = FailureKind::ioError;
    log("version %u not recorded: %s still says %u", newVersion, settings_.versionFile,
        readLocalVersion());
    endRunOnFailure(FailureSubject::versionFile, settings_.versionFile, failure);
    return;
  }
  log("version %u recorded", newVersion);
  discardStagedDownloads();  // what arrived is in the archive now
  // More than a fifth of the file unused (in 64 bits, equality is not): offer
  // the repack, unless the archive file is a link that it would refuse.
  if (fivefoldFree > archiveSize && isArchiveRepackable() &&
      messageBox(message(34), message(72), BoxButtons::yesNo) == BoxAnswer::yes &&
      !repackArchive()) {
    setStatusFormat(message(48), settings_.archiveFile);
    messageBox(message(31), kErrorCaption, BoxButtons::ok);
    return;
  }
  fillProgress();
  completeRun();
}

bool PatchClient::saveArchive() {
  setProgress(0, 1000);
  setStatusFormat(message(10), currentPatchName_);
  if (!mainArchive_.openFile(settings_.archiveFile)) return false;
  DialogProgress progress(this, WorkUnit::entries);
  return mainArchive_.save(&progress);
}

void PatchClient::completeRun(int finalMessage) {
  closeInternet();
  startButton_.focus();
  patchingDone_ = true;  // before the caption: the button may be pressed at once
  startButton_.setText(message(22));
  markRunCompleted();  // the console's exit status
  // Only when the web server did not answer at all did copies of an earlier
  // run decide: then say that nothing was checked. A server that answered
  // 404 or 500 for the gate or the list was asked, and its answer stands.
  log("run completed%s", webServerAnswered_ ? "" : " without reaching the patch server");
  const int text = finalMessage != 0 ? finalMessage : webServerAnswered_ ? 21 : 36;
  const std::string lastCheck = lastFullCheckText();
  if (lastCheck.empty()) {
    setStatus(message(text));
  } else {
    setStatusFormat("%s %s", message(text), lastCheck.c_str());
  }
}

bool PatchClient::obtainPatch(const char* name) {
  const auto start = std::chrono::steady_clock::now();
  const unsigned listed = static_cast<uint32_t>(serverListing_.sizeOf(name));
  if (hasExtension(name, "vpt")) {
    if (loadLocalPatch(name)) {
      log("patch %s: complete local copy, %u bytes", name, listed);
      return true;
    }
    if (downloadFtpPatch(name)) {
      log("patch %s: downloaded, %u bytes, %.2f s", name, listed, secondsSince(start));
      return true;
    }
    log("patch %s: download failed after %.2f s", name, secondsSince(start));
    endPatchNotObtained(name, lastFetchFailure_);
    return false;
  }
  bool unpacked;
  const bool localComplete = isLocalCopyComplete(name);
  // Its place is held: every later step would wait for it again.
  if (!localComplete && lastFileFailure().kind == FailureKind::inUse) {
    log("patch %s: the file in the game directory is held", name);
    endPatchNotObtained(name, lastFileFailure());
    return false;
  }
  // A local copy that differs from the manifest is fetched again.
  if (localComplete && localCopyMatches(name)) {
    log("patch %s: complete local copy, %u bytes", name, listed);
    unpacked = unpackPackage(name, false);
  } else {
    if (!downloadFtpFile(name)) {
      log("patch %s: download failed after %.2f s", name, secondsSince(start));
      endPatchNotObtained(name, lastFetchFailure_);
      return false;
    }
    log("patch %s: downloaded, %u bytes, %.2f s", name, listed, secondsSince(start));
    unpacked = unpackPackage(name, true);
  }
  if (!unpacked && lastFileFailure().kind == FailureKind::inUse) {
    // A file the package replaces is held: the package itself is sound.
    const Failure failure = lastFileFailure();
    log("patch %s: a file it replaces is held", name);
    endRunOnFailure(FailureSubject::packageFile,
                    failure.detail.empty() ? name : failure.detail.c_str(), failure);
    return false;
  }
  if (!unpacked) {
    log("patch %s: cannot be unpacked", name);
    setStatusFormat(message(25), name);
    endRunOnFailure(FailureSubject::packageFile, name, lastPackageFailure_);
    return false;
  }
  return true;
}

void PatchClient::endPatchNotObtained(const char* name, const Failure& failure) {
  // A held file is named as held, whatever else happened around it.
  if (failure.kind != FailureKind::inUse && ftpUnreachable_) {
    endFtpUnreachable();
    return;
  }
  setStatusFormat(message(24), name);
  endRunOnFailure(FailureSubject::patchFile, name, failure);
}

void PatchClient::endSaveFailed() {
  // The save's own box first, then what to do: a file that no longer reads
  // as an archive, or whose entries lie past its end, needs a new
  // installation; otherwise the failed call's own kind says what to do.
  Failure failure = lastFileFailure();
  mainArchive_.close();  // it holds the file; the check below opens it again
  const char* path = settings_.archiveFile;
  FileByteSource source(env_);
  ResourceArchive archive;
  const bool opened = source.openRead(path);
  if (!opened && failure.kind == FailureKind::none) failure = lastFileFailure();
  if (opened && (!archive.open(&source) || !archive.entriesInBounds())) {
    failure = {FailureKind::damaged, 0, "the archive's table or entries do not fit the file"};
  }
  source.close();
  if (!failure.failed()) failure.kind = FailureKind::ioError;
  log("%s: %s (code %d)%s%s", path, failureKindName(failure.kind), failure.code,
      failure.detail.empty() ? "" : ": ", failure.detail.c_str());
  setStatusFormat(message(failureMessage(FailureSubject::archive, failure.kind)), path);
  messageBox(message(31), kErrorCaption, BoxButtons::ok);
}

}  // namespace corvanth
