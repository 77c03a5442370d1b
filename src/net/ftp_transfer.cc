// The FTP operations of the patch run: connection, listing, patch files to
// disk and into memory (from the mirrors first when there are any), and
// complete local copies of patch files.
//
// Every patch file is staged on disk as it arrives, patch archives too, so
// a run that fails later fetches none of them again; the staged files go
// once the new version is recorded (discardStagedDownloads).
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "app/patch_client.h"
#include "archive/byte_source.h"
#include "net/file_fetch.h"
#include "net/staged_download.h"
#include "net/url_path.h"
#include "platform/memory_hint.h"

namespace corvanth {

namespace {

// Catalog text shown before each FTP download: "%s" is the file name.
constexpr int kDownloadingMessage = 23;
// Reading a local patch archive into memory goes in pieces this large.
constexpr uint32_t kLocalChunk = 10240;

// False when the memory cannot be had; nothing is thrown to the caller.
bool reserveWhole(std::vector<uint8_t>* bytes, uint32_t size) {
  try {
    bytes->reserve(size);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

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
  const uint32_t listed = static_cast<uint32_t>(expected);
  auto archive = std::make_unique<MemoryArchive>();
  std::vector<uint8_t>& bytes = archive->memory().bytes;
  // Room for the whole patch up front, so it is never copied while growing.
  if (!reserveWhole(&bytes, listed)) return false;
  adviseLargeBuffer(bytes.data(), bytes.capacity());
  // Clearing fresh pages can cost as much as the transfer itself; a helper
  // makes them ahead of the arriving bytes. Joined before archive goes.
  std::jthread preparer;
  if (bytes.capacity() >= kLargeBufferSize) {
    preparer = std::jthread(prepareLargeBuffer, bytes.data(), bytes.capacity());
  }
  StagedDownload staging(env_, name);
  staging.setWriteBehind(false);  // kept, not synced: the disk need not hurry
  std::unique_ptr<DownloadTap> tap = tapForPatch(name);
  DownloadTarget target;
  target.env = env_;
  target.staging = &staging;
  target.memory = &bytes;
  target.tap = tap.get();
  if (!fetchPatchFile(name, &target)) return false;
  // Kept on disk until the new version is recorded; bytes that are no
  // archive are of no use to a later run either.
  if (bytes.size() != listed || !archive->openOwnBytes()) {
    staging.close();
    StagedDownload::discard(env_, name);
    return false;
  }
  if (!staging.keep()) return false;
  keptPatchArchives_.push_front(std::move(archive));
  mainArchive_.overlay(keptPatchArchives_.front().get());
  return true;
}

bool PatchClient::loadLocalPatch(const char* name) {
  FileByteSource file(env_);
  if (!file.openRead(name)) return false;
  const uint32_t size = file.size();
  if (size != static_cast<uint32_t>(serverListing_.sizeOf(name))) return false;
  auto archive = std::make_unique<MemoryArchive>();
  std::vector<uint8_t>& bytes = archive->memory().bytes;
  if (!reserveWhole(&bytes, size)) return false;
  adviseLargeBuffer(bytes.data(), bytes.capacity());
  std::unique_ptr<DownloadTap> tap = tapForPatch(name);
  TransferReport report;
  report.name = name;
  report.expected = size;
  int lastPosition = -1;
  for (uint32_t offset = 0; offset < size;) {
    uint32_t length = size - offset < kLocalChunk ? size - offset : kLocalChunk;
    const uint8_t* data = file.read(offset, length);
    if (data == nullptr) return false;
    bytes.insert(bytes.end(), data, data + length);
    if (tap != nullptr) tap->consume(data, length);
    offset += length;
    // The bar moves in thousandths; the line follows it, and the last
    // chunk always shows.
    int position = static_cast<int>(static_cast<double>(offset) * 1000.0 / size);
    if (position != lastPosition || offset == size) {
      report.received = offset;
      report.phase = offset == size ? TransferReport::Phase::finished
                                    : TransferReport::Phase::receiving;
      reportTransfer(report);
      lastPosition = position;
    }
  }
  if (tap != nullptr && !tap->accept()) return false;
  if (!archive->openOwnBytes()) return false;
  keptPatchArchives_.push_front(std::move(archive));
  mainArchive_.overlay(keptPatchArchives_.front().get());
  return true;
}

void PatchClient::discardStagedDownloads() {
  for (const std::string& name : stagedNames_) StagedDownload::discard(env_, name);
  stagedNames_.clear();
}

}  // namespace corvanth
