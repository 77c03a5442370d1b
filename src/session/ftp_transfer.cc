// The FTP operations of the patch run: connection, listing, and patch files
// to disk, from the mirrors first when there are any.
//
// Every patch file is staged on disk as it arrives, patch archives too, so
// a run that fails later fetches none of them again; the staged files go
// once the new version is recorded (discardStagedDownloads).
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "client/patch_client.h"
#include "net/file_fetch.h"
#include "net/staged_download.h"
#include "net/url_path.h"

namespace corvanth {

namespace {

// Catalog text shown before each FTP download: "%s" is the file name.
constexpr int kDownloadingMessage = 23;

}  // namespace

bool PatchClient::connectFtp(const char* host) {
  if (internet_ == nullptr) return false;
  TransportResult why = TransportResult::ok;
  ftp_ = internet_->connectFtp(host, &why);
  return ftp_ != nullptr;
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
  FileFetch fetch(this, transferLimits_, name, target);
  fetch.expectSize(static_cast<uint32_t>(serverListing_.sizeOf(name)));
  for (size_t i = 0; i < mirrors_.size(); ++i) {
    fetch.addHttpSource(internet_.get(), mirrors_.base(i) + "/" + escapeUrlPath(name), &mirrors_, i);
  }
  fetch.addFtpSource(ftp_.get());
  stagedNames_.insert(name);
  const bool fetched = fetch.run();
  bytesFetched_ += fetch.fetched();
  lastFetchFailure_ = fetch.failure();
  if (!fetched) return false;
  // The checks on what arrived have the last word.
  if (target->tap != nullptr && !target->tap->accept()) {
    target->staging->close();
    StagedDownload::discard(env_, name);
    lastFetchFailure_ = {FailureKind::mismatch, 0, "the checks on its bytes refused it"};
    return false;
  }
  return true;
}

bool PatchClient::downloadFtpFile(const char* name) {
  lastFetchFailure_ = {FailureKind::noAnswer, 0, "no connection to the file server"};
  if (ftp_ == nullptr) return false;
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
  if (!staging.commitTo(name)) {
    lastFetchFailure_ = FileFetch::localFailure();
    return false;
  }
  return true;
}

}  // namespace corvanth
