// The FTP operations of the patch run: connection, listing, patch files to
// disk (from the mirrors first when there are any), patch archives mapped
// into memory from their staged files, and complete local copies of patch
// files.
//
// Every patch file is staged on disk as it arrives, patch archives too, so
// a run that fails later fetches none of them again; the staged files go
// once the new version is recorded (discardStagedDownloads).
#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>

#include "app/patch_client.h"
#include "archive/byte_source.h"
#include "net/file_fetch.h"
#include "net/staged_download.h"
#include "net/url_path.h"

namespace corvanth {

namespace {

// Catalog text shown before each FTP download: "%s" is the file name.
constexpr int kDownloadingMessage = 23;
// A local patch archive is checked, and its progress shown, in pieces
// this large.
constexpr uint32_t kLocalChunk = 10240;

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
  for (const FtpListEntry& entry : entries) {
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
  if (!fetched) return false;
  // The checks on what arrived have the last word.
  if (target->tap != nullptr && !target->tap->accept()) {
    target->staging->close();
    StagedDownload::discard(env_, name);
    return false;
  }
  return true;
}

bool PatchClient::downloadFtpFile(const char* name) {
  if (ftp_ == nullptr) return false;
  setStatusFormat(message(kDownloadingMessage), name);
  // A name the server did not list has no size to hold the transfer to.
  if (!serverListing_.contains(name) || !mayReplace(name)) return false;
  StagedDownload staging(env_, name);
  std::unique_ptr<DownloadTap> tap = tapForPatch(name);
  DownloadTarget target;
  target.env = env_;
  target.staging = &staging;
  target.tap = tap.get();
  if (!fetchPatchFile(name, &target)) return false;
  return staging.commitTo(name);
}

bool PatchClient::isLocalCopyComplete(const char* name) {
  FileByteSource file(env_);
  if (!file.openRead(name)) return false;
  return file.size() == static_cast<uint32_t>(serverListing_.sizeOf(name));
}

bool PatchClient::downloadFtpPatch(const char* name) {
  if (ftp_ == nullptr || !serverListing_.contains(name)) return false;
  const int32_t expected = serverListing_.sizeOf(name);
  if (expected < 0) return false;  // 2 GiB or more: not held in memory
  setStatusFormat(message(kDownloadingMessage), name);
  std::unique_ptr<DownloadTap> tap = tapForPatch(name);
  {
    StagedDownload staging(env_, name);
    staging.setWriteBehind(false);  // kept, not synced: the disk need not hurry
    DownloadTarget target;
    target.env = env_;
    target.staging = &staging;
    target.tap = tap.get();
    if (!fetchPatchFile(name, &target) || !staging.keep()) return false;
  }
  // The staged file is kept on disk until the new version is recorded, and
  // the archive merges from it mapped into memory: the patch's bytes sit
  // once in the system's file cache instead of also in a buffer of ours.
  auto archive = std::make_unique<MemoryArchive>();
  if (!archive->openMappedFile(env_, StagedDownload::partPathOf(name)) ||
      archive->bytes().size() != static_cast<uint32_t>(expected)) {
    // Bytes that are no archive are of no use to a later run either. The
    // mapping goes first: Windows deletes no mapped file.
    archive.reset();
    StagedDownload::discard(env_, name);
    return false;
  }
  keepPatchArchive(std::move(archive));
  return true;
}

void PatchClient::keepPatchArchive(std::unique_ptr<MemoryArchive> archive) {
  keptPatchArchives_.push_front(std::move(archive));
  mainArchive_.overlay(keptPatchArchives_.front().get());
}

bool PatchClient::loadLocalPatch(const char* name) {
  const uint32_t listed = static_cast<uint32_t>(serverListing_.sizeOf(name));
  // The copy is mapped as a staged download is; it is read, never written
  // or deleted.
  auto archive = std::make_unique<MemoryArchive>();
  if (!archive->openMappedFile(env_, name)) return false;
  const std::span<const uint8_t> bytes = archive->bytes();
  if (bytes.size() != listed) return false;
  std::unique_ptr<DownloadTap> tap = tapForPatch(name);
  TransferReport report;
  report.name = name;
  report.expected = listed;
  int lastPosition = -1;
  for (uint32_t offset = 0; offset < listed;) {
    uint32_t length = std::min(listed - offset, kLocalChunk);
    if (tap != nullptr) tap->consume(bytes.data() + offset, length);
    offset += length;
    // The bar moves in thousandths; the line follows it, and the last
    // piece always shows.
    int position = static_cast<int>(static_cast<double>(offset) * 1000.0 / listed);
    if (position != lastPosition || offset == listed) {
      report.received = offset;
      report.phase = offset == listed ? TransferReport::Phase::finished
                                      : TransferReport::Phase::receiving;
      reportTransfer(report);
      lastPosition = position;
    }
  }
  if (tap != nullptr && !tap->accept()) return false;
  keepPatchArchive(std::move(archive));
  return true;
}

void PatchClient::discardStagedDownloads() {
  // The archives map the staged files, and Windows deletes no mapped file.
  mainArchive_.dropOverlays();
  keptPatchArchives_.clear();
  for (const std::string& name : stagedNames_) StagedDownload::discard(env_, name);
  stagedNames_.clear();
}

}  // namespace corvanth
