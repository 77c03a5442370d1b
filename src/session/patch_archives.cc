// Patch archives of the patch run: mapped into memory from their staged
// files or from complete local copies, checked through the patch tap and
// overlaid on the main archive until the new version is recorded.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>

#include "archive/byte_source.h"
#include "client/patch_client.h"
#include "net/file_fetch.h"
#include "net/staged_download.h"
#include "net/transfer_receiver.h"

namespace corvanth {

namespace {

// Catalog text shown before each FTP download: "%s" is the file name.
constexpr int kDownloadingMessage = 23;
// A local patch archive is checked, and its progress shown, in pieces
// this large.
constexpr uint32_t kLocalChunk = 10240;

}  // namespace

bool PatchClient::isLocalCopyComplete(const char* name) {
  FileByteSource file(env_);
  if (!file.openRead(name)) return false;
  return file.size() == static_cast<uint32_t>(serverListing_.sizeOf(name));
}

bool PatchClient::downloadFtpPatch(const char* name) {
  lastFetchFailure_ = {FailureKind::missing, 0, "not in the file server's listing"};
  if ((ftp_ == nullptr && !ftpDeferred_) || !serverListing_.contains(name)) return false;
  const int32_t expected = serverListing_.sizeOf(name);
  lastFetchFailure_ = {FailureKind::tooLarge, 0, "2 GiB or more"};
  if (expected < 0) return false;  // 2 GiB or more: not held in memory
  setStatusFormat(message(kDownloadingMessage), name);
  std::unique_ptr<DownloadTap> tap = tapForPatch(name);
  {
    StagedDownload staging(env_, name);
    // Synced once, by keep(): a kept archive need not hurry the disk while
    // it arrives.
    staging.setWriteBehind(false);
    DownloadTarget target;
    target.env = env_;
    target.staging = &staging;
    target.tap = tap.get();
    if (!fetchPatchFile(name, &target)) return false;
    if (!staging.keep()) {
      lastFetchFailure_ = FileFetch::localFailure();
      return false;
    }
  }
  // The staged file is kept on disk until the new version is recorded, and
  // the archive merges from it mapped into memory: the patch's bytes sit
  // once in the system's file cache instead of also in a buffer of ours.
  auto archive = std::make_unique<MemoryArchive>();
  // Checked again before the merge, also when the bytes were staged by an
  // earlier run: the table and every entry must lie within the file.
  if (!archive->openMappedFile(env_, StagedDownload::partPathOf(name)) ||
      archive->bytes().size() != static_cast<uint32_t>(expected) ||
      !archive->entriesInBounds()) {
    // Bytes that are no archive are of no use to a later run either. The
    // mapping goes first: Windows deletes no mapped file.
    archive.reset();
    StagedDownload::discard(env_, name);
    lastFetchFailure_ = {FailureKind::damaged, 0, "not a readable patch archive"};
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
  if (!archive->openMappedFile(env_, name) || !archive->entriesInBounds()) return false;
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
