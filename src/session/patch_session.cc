// The patch run: gate, notice and patch list (first half), then fetching and
// applying every newer patch, the save, the repack offer and the new
// version (second half), and the completion steps both halves end with.
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>

#include "client/dialog_progress.h"
#include "client/patch_client.h"
#include "archive/byte_source.h"
#include "archive/resource_archive.h"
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

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

void PatchClient::runPatchSession() {
  if (!checkGameFolderWritable()) return;  // not even the gate file would land
  openInternet();  // when it fails, every transfer below fails too
  webFilesFresh_ = fetchWebFile(settings_.gateFile);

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

  if (!fetchWebFile(settings_.patchListFile)) webFilesFresh_ = false;
  PatchList list;
  list.load(settings_.patchListFile, env_);
  const uint32_t localVersion = readLocalVersion();
  log("versions: local %u, published %d%s", localVersion, list.highestNumber(),
      webFilesFresh_ ? "" : " (earlier run's files: the server was not reached)");
  if (!checkManifest(list, localVersion)) return;  // refused: nothing changes
  if (localVersion >= static_cast<uint32_t>(list.highestNumber())) {
    completeRun();  // nothing newer; the version file stays as it is
    return;
  }
  applyPendingPatches(list, localVersion);
}

bool PatchClient::fetchWebFile(const char* name) {
  const auto start = std::chrono::steady_clock::now();
  const bool fetched = downloadHttpFile(settings_.webHost, settings_.webDirectory, name);
  uint64_t size = 0;
  env_->fileSize(name, &size);
  log("web file %s: %s, %llu bytes on disk, %.2f s", name,
      fetched ? "fetched" : "not fetched (an earlier copy, if any, stands in)",
      static_cast<unsigned long long>(size), secondsSince(start));
  return fetched;
}

void PatchClient::applyPendingPatches(const PatchList& list, uint32_t localVersion) {
  if (!checkArchiveReadable()) return;
  setStatus(message(16));
  loadMirrorList(settings_.webHost, settings_.webDirectory);  // optional
  if (!connectFtp(settings_.ftpHost)) {
    log("run ended: file server %s cannot be reached", settings_.ftpHost);
    setStatus(message(45));
    messageBox(message(19), message(18), BoxButtons::ok);
    return;
  }
  changeFtpDirectory(settings_.ftpDirectory);  // a failure shows as an empty listing
  listFtpDirectory();
  if (!checkDiskSpace(list, localVersion)) return;

  const auto& entries = list.entries();
  const size_t first = list.firstNewer(localVersion);
  uint64_t planBytes = 0;
  for (size_t i = first; i < entries.size(); ++i) {
    planBytes += static_cast<uint32_t>(serverListing_.sizeOf(entries[i].fileName));
  }
  beginPatchPlan(static_cast<int>(entries.size() - first), planBytes);
  for (size_t i = first; i < entries.size(); ++i) {
    setCurrentPatchName(entries[i].fileName.c_str());
    const char* name = currentPatchName_;
    beginPatch(static_cast<int>(i - first), static_cast<uint32_t>(serverListing_.sizeOf(name)));
    if (!isPlainFileName(name) || !serverListing_.contains(name)) {
      log("patch %s: not in the file server's listing", name);
      endPatchNotObtained(name);
      return;
    }
    if (!obtainPatch(name)) return;
  }
  endPatchPlan();
  disconnectFtp();

  setStatus(message(20));
  const uint32_t newVersion = static_cast<uint32_t>(list.highestNumber());
  const auto saveStart = std::chrono::steady_clock::now();
  if (!saveArchive()) {
    log("save of %s failed after %.2f s", settings_.archiveFile, secondsSince(saveStart));
    endSaveFailed();
    return;
  }
  log("save of %s: %u bytes, %.2f s", settings_.archiveFile, mainArchive_.fileSize(),
      secondsSince(saveStart));
  // More than a fifth of the file unused (in 64 bits, equality is not): offer
  // the repack, unless the archive file is a link that it would refuse.
  const uint64_t fivefoldFree = uint64_t{5} * mainArchive_.freeBytes();
  if (fivefoldFree > mainArchive_.fileSize() && isArchiveRepackable() &&
      messageBox(message(34), message(72), BoxButtons::yesNo) == BoxAnswer::yes &&
      !repackArchive()) {
    setStatusFormat(message(48), settings_.archiveFile);
    messageBox(message(31), kErrorCaption, BoxButtons::ok);
    return;
  }
  writeLocalVersion(newVersion);
  log("version %u recorded", newVersion);
  discardStagedDownloads();  // what arrived is in the archive now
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

void PatchClient::completeRun() {
  closeInternet();
  startButton_.focus();
  patchingDone_ = true;  // before the caption: the button may be pressed at once
  startButton_.setText(message(22));
  markRunCompleted();  // the console's exit status
  // Copies of an earlier run decided: say that nothing was checked.
  log("run completed%s", webFilesFresh_ ? "" : " without reaching the patch server");
  const std::string lastCheck = lastFullCheckText();
  if (lastCheck.empty()) {
    setStatus(message(webFilesFresh_ ? 21 : 36));
  } else {
    setStatusFormat("%s %s", message(webFilesFresh_ ? 21 : 36), lastCheck.c_str());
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
    endPatchNotObtained(name);
    return false;
  }
  bool unpacked;
  // A local copy that differs from the manifest is fetched again.
  if (isLocalCopyComplete(name) && localCopyMatches(name)) {
    log("patch %s: complete local copy, %u bytes", name, listed);
    unpacked = unpackPackage(name, false);
  } else {
    if (!downloadFtpFile(name)) {
      log("patch %s: download failed after %.2f s", name, secondsSince(start));
      endPatchNotObtained(name);
      return false;
    }
    log("patch %s: downloaded, %u bytes, %.2f s", name, listed, secondsSince(start));
    unpacked = unpackPackage(name, true);
  }
  if (!unpacked) {
    log("patch %s: cannot be unpacked", name);
    setStatusFormat(message(25), name);
    endRunEarlyFormat(message(43), name);
    return false;
  }
  return true;
}

void PatchClient::endPatchNotObtained(const char* name) {
  setStatusFormat(message(24), name);
  endRunEarlyFormat(message(42), name);
}

void PatchClient::endSaveFailed() {
  // The save's own box first, then what to do: a file that no longer reads
  // as an archive needs a new installation, anything else room on the disk.
  mainArchive_.close();  // it holds the file; the check below opens it again
  const char* path = settings_.archiveFile;
  FileByteSource source(env_);
  ResourceArchive archive;
  const bool damaged = !source.openRead(path) || !archive.open(&source);
  source.close();
  setStatusFormat(message(damaged ? 39 : 44), path);
  messageBox(message(31), kErrorCaption, BoxButtons::ok);
}

}  // namespace corvanth
