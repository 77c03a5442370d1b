// The FTP operations of the patch run: connection, listing, and patch files
// to disk, from the mirrors first when there are any. When the manifest
// gives every pending size, the FTP server is contacted only for a file no
// mirror delivered.
//
// Every patch file is staged on disk as it arrives, patch archives too, so
// a run that fails later fetches none of them again; the staged files go
// once the new version is recorded (discardStagedDownloads).
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "client/patch_client.h"
#include "net/file_fetch.h"
#include "net/staged_download.h"
#include "net/url_path.h"
#include "platform/own_program.h"
#include "session/patch_list.h"
#include "trust/manifest.h"

namespace corvanth {

namespace {

// Catalog text shown before each FTP download: "%s" is the file name.
constexpr int kDownloadingMessage = 23;

}  // namespace

bool PatchClient::connectFtp(const char* host) {
  if (internet_ == nullptr) return false;
  // A refused or timed-out connection is tried again as an HTTP transfer
  // is; a definite answer (login refused, unknown host name) is not.
  const int attempts = transferLimits_.attempts > 0 ? transferLimits_.attempts : 1;
  double pause = transferLimits_.firstPauseSeconds;
  for (int a = 1; a <= attempts; ++a) {
    TransportResult why = TransportResult::ok;
    ftp_ = internet_->connectFtp(host, &why);
    if (ftp_ != nullptr) return true;
    const bool network = why == TransportResult::networkError || why == TransportResult::timedOut;
    log("file server %s: connection attempt %d of %d failed (%s)", host, a, attempts,
        why == TransportResult::timedOut ? "timed out"
        : network                        ? "refused or unreachable"
                                         : "refused by the server (login or host name)");
    if (!network || a == attempts) break;
    std::this_thread::sleep_for(std::chrono::duration<double>(pause));
    pause *= 2;
  }
  return false;
}

bool PatchClient::ensureFtpConnection() {
  if (ftp_ != nullptr) return true;
  if (!ftpDeferred_ || ftpUnreachable_) return false;
  if (!connectFtp(settings_.ftpHost)) {
    ftpUnreachable_ = true;
    return false;
  }
  if (!changeFtpDirectory(settings_.ftpDirectory)) {
    log("file server: directory %s refused", settings_.ftpDirectory);
  }
  return true;
}

void PatchClient::endFtpUnreachable() {
  log("run ended: file server %s cannot be reached", settings_.ftpHost);
  setStatus(message(45));
  messageBox(message(19), message(18), BoxButtons::ok);
}

void PatchClient::disconnectFtp() { ftp_.reset(); }

bool PatchClient::changeFtpDirectory(const char* directory) {
  return ftp_ != nullptr && ftp_->changeDirectory(directory) == TransportResult::ok;
}

int PatchClient::listFtpDirectory() {
  if (ftp_ == nullptr) return 0;
  serverListing_.clear();
  std::vector<FtpListEntry> entries;
  if (ftp_->list(&entries) != TransportResult::ok) return 0;
  // A name reported twice keeps the later size.
  for (FtpListEntry& entry : entries) {
    if (entry.link) {
      // A link's listed size is its own; the file it serves is its target.
      FtpFileFacts facts;
      if (ftp_->fileFacts(entry.name, &facts) != TransportResult::ok || !facts.hasSize) {
        log("listing: %s is a link whose target's size the server does not tell; skipped",
            entry.name.c_str());
        continue;
      }
      entry.size = facts.size;
    }
    serverListing_.setSize(entry.name, static_cast<int32_t>(static_cast<uint32_t>(entry.size)));
  }
  return static_cast<int>(serverListing_.size());
}

bool PatchClient::fetchPatchFile(const char* name, DownloadTarget* target) {
  stagedNames_.insert(name);
  auto fetchFrom = [&](bool fromMirrors, bool fromFtp) {
    FileFetch fetch(this, transferLimits_, name, target);
    fetch.expectSize(static_cast<uint32_t>(serverListing_.sizeOf(name)));
    for (size_t i = 0; fromMirrors && i < mirrors_.size(); ++i) {
      fetch.addHttpSource(internet_.get(), mirrors_.base(i) + "/" + escapeUrlPath(name),
                          &mirrors_, i);
    }
    if (fromFtp) fetch.addFtpSource(ftp_.get());
    const bool fetched = fetch.run();
    bytesFetched_ += fetch.fetched();
    lastFetchFailure_ = fetch.failure();
    return fetched;
  };
  bool fetched;
  if (ftp_ != nullptr) {
    fetched = fetchFrom(true, true);
  } else {
    // The FTP server only for what no mirror delivered; the staged bytes of
    // a mirror that failed part way carry on from there.
    bool anyMirror = false;
    for (size_t i = 0; i < mirrors_.size(); ++i) anyMirror = anyMirror || mirrors_.usable(i);
    fetched = anyMirror && fetchFrom(true, false);
    if (!fetched) {
      if (!ensureFtpConnection()) return false;
      fetched = fetchFrom(false, true);
    }
  }
  if (!fetched) return false;
  // The checks on what arrived have the last word.
  if (target->tap != nullptr && !target->tap->accept()) {
    target->staging->close();
    StagedDownload::discard(env_, name);
    lastFetchFailure_ = {FailureKind::mismatch, 0,
                         "the file on the server differs: " + target->tap->refusal()};
    return false;
  }
  return true;
}

bool PatchClient::takeSizesFromManifest(const PatchList& list, uint32_t localVersion) {
  const trust::Manifest* manifest = patchManifest_.get();
  if (manifest == nullptr) return false;
  const auto& entries = list.entries();
  for (size_t i = list.firstNewer(localVersion); i < entries.size(); ++i) {
    const trust::ManifestEntry* e = manifest->find(entries[i].number, entries[i].fileName);
    if (e == nullptr || e->size > 0x7FFFFFFFu) return false;
  }
  serverListing_.clear();
  for (size_t i = list.firstNewer(localVersion); i < entries.size(); ++i) {
    const trust::ManifestEntry* e = manifest->find(entries[i].number, entries[i].fileName);
    serverListing_.setSize(e->name, static_cast<int32_t>(e->size));
  }
  return true;
}

bool PatchClient::downloadFtpFile(const char* name) {
  lastFetchFailure_ = {FailureKind::noAnswer, 0, "no connection to the file server"};
  if (ftp_ == nullptr && !ftpDeferred_) return false;
  setStatusFormat(message(kDownloadingMessage), name);
  // A name the server did not list has no size to hold the transfer to.
  lastFetchFailure_ = {FailureKind::missing, 0, "not in the file server's listing"};
  if (!serverListing_.contains(name)) return false;
  if (!mayReplace(name)) {
    lastFetchFailure_ = {env_->isReadOnly(name) ? FailureKind::readOnly : FailureKind::inUse, 0,
                         name};
    return false;
  }
  StagedDownload staging(env_, name);
  std::unique_ptr<DownloadTap> tap = tapForPatch(name);
  DownloadTarget target;
  target.env = env_;
  target.staging = &staging;
  target.tap = tap.get();
  if (!fetchPatchFile(name, &target)) return false;
  // A new patch client: the running one moves aside where the system will
  // not let its file be replaced, and comes back if the new one fails.
  bool movedAside = false;
  if (!makeWayForNewProgram(env_, name, &movedAside)) return false;
  if (!staging.commitTo(name)) {
    lastFetchFailure_ = FileFetch::localFailure();
    if (movedAside) restoreMovedProgram(env_, name);
    return false;
  }
  if (movedAside) {
    log("patch %s: replaces the running patch client, which stays as %s%s until the next start",
        name, name, kMovedAsideSuffix);
  }
  return true;
}

}  // namespace corvanth
