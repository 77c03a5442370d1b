// The repair: the archive verified against the server's archive index and
// only what differs fetched from the entry store, merged through the
// overlay and the crash-safe save. Used alone by the "/repair" run and,
// on the player's yes, by a patch run that finds the archive damaged.
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>

#include "archive/archive_repair.h"
#include "client/dialog_progress.h"
#include "client/patch_client.h"
#include "client/patch_hash_tap.h"
#include "client/progress_text.h"
#include "net/file_fetch.h"
#include "net/transfer_receiver.h"
#include "net/url_path.h"
#include "platform/failure.h"
#include "platform/trace.h"
#include "session/patch_list.h"
#include "trust/manifest.h"
#include "util/decimal.h"

namespace corvanth {

namespace {

// Catalog texts of the repair.
constexpr int kCheckingMessage = 130;
constexpr int kOfferDamagedMessage = 131;
constexpr int kOfferMissingMessage = 132;
constexpr int kOfferCaption = 133;
constexpr int kFetchingMessage = 134;
constexpr int kRepairedMessage = 135;
constexpr int kIntactMessage = 136;
constexpr int kNoIndexMessage = 137;
constexpr int kIndexMismatchMessage = 138;
constexpr int kEntryNotObtainedMessage = 139;
constexpr int kLastCheckMessage = 140;
constexpr int kRepairingMessage = 141;
constexpr int kIndexNotFetchedMessage = 142;

// An index lists a few dozen bytes per entry; more than this is not one.
constexpr uint64_t kMaxIndexSize = uint64_t{256} << 20;

// Beside the version file: the time of the last full verification, in
// decimal seconds since 1970.
std::string checkStampOf(const char* versionFile) {
  return std::string(versionFile) + ".checked";
}

class VerifyDisplay : public VerifyProgress {
 public:
  explicit VerifyDisplay(PatchClient* client) : client_(client) {}
  void verified(uint64_t entriesDone, uint64_t entriesTotal, uint64_t bytesDone,
                uint64_t bytesTotal) override {
    client_->reportVerify(entriesDone, entriesTotal, bytesDone, bytesTotal);
  }

 private:
  PatchClient* client_;  // not owned
};

class StoreSource : public EntrySource {
 public:
  explicit StoreSource(PatchClient* client) : client_(client) {}
  void willFetch(uint64_t count) override { total_ = count; }
  bool fetchEntry(const IndexEntry& entry, std::vector<uint8_t>* out) override {
    client_->setStatusFormat(client_->message(kFetchingMessage),
                             formatCount(++done_).c_str(), formatCount(total_).c_str());
    return client_->fetchStoreEntry(entry, out);
  }

 private:
  PatchClient* client_;  // not owned
  uint64_t total_ = 0;
  uint64_t done_ = 0;
};

// "2026-12-13 14:05" in local time. Only the worker asks, so the C
// library's shared result is safe here.
std::string localTimeText(uint64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  const std::tm* parts = std::localtime(&t);
  char text[32] = "?";
  if (parts != nullptr) std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", parts);
  return text;
}

}  // namespace

void PatchClient::reportVerify(uint64_t entriesDone, uint64_t entriesTotal, uint64_t bytesDone,
                               uint64_t bytesTotal) {
  setStatusFormat(message(kCheckingMessage), formatCount(entriesDone).c_str(),
                  formatCount(entriesTotal).c_str(), formatSize(bytesDone).c_str(),
                  formatSize(bytesTotal).c_str());
  const uint64_t scale = bytesTotal > 0 ? bytesTotal : 1;
  setProgress(static_cast<int>(bytesDone * 1000 / scale), 1000);
  rate_.add(RateMeter::Clock::now(), bytesDone);
  showRateFields(rate_.perSecond(), true, bytesTotal > bytesDone ? bytesTotal - bytesDone : 0,
                 true);
}

std::string PatchClient::lastFullCheckText() {
  std::unique_ptr<RandomFile> file = env_->openRead(checkStampOf(settings_.versionFile));
  char stamp[24] = {};
  const int64_t length = file != nullptr ? file->readAt(0, stamp, sizeof stamp - 1) : -1;
  uint64_t seconds = 0;
  if (length <= 0 || !parseDecimal(std::string_view(stamp, static_cast<size_t>(length)),
                                   UINT64_MAX, &seconds) ||
      seconds == 0) {
    return "";
  }
  char text[256];
  std::snprintf(text, sizeof text, message(kLastCheckMessage), localTimeText(seconds).c_str());
  return text;
}

bool PatchClient::fetchStoreEntry(const IndexEntry& entry, std::vector<uint8_t>* out) {
  out->clear();
  if (entry.contentSize == 0) return true;  // nothing to fetch; the hash still decides
  const std::string path = std::string(kEntryStoreDirectory) + "/" + entryStorePath(entry.sha256);
  std::vector<std::string> urls;
  for (size_t i = 0; i < mirrors_.size(); ++i) {
    if (mirrors_.usable(i)) urls.push_back(mirrors_.base(i) + "/" + path);
  }
  urls.push_back(std::string("http://") + settings_.webHost +
                 escapeUrlPath(settings_.webDirectory) + "/" + path);
  // Each source on its own, so that one that sends other bytes is refused
  // for this entry and the next one asked.
  for (size_t i = 0; i < urls.size(); ++i) {
    PatchHashTap tap(entry.contentSize, entry.sha256);
    out->clear();
    DownloadTarget target;
    target.memory = out;
    target.tap = &tap;
    FileFetch fetch(this, transferLimits_, entry.name.text, &target);
    fetch.expectSize(entry.contentSize);
    const bool mirror = i + 1 < urls.size();
    fetch.addHttpSource(internet_.get(), urls[i], mirror ? &mirrors_ : nullptr, mirror ? i : 0);
    const bool fetched = fetch.run();
    bytesFetched_ += fetch.fetched();
    if (fetched && tap.accept()) return true;
    log("repair: %s from %s: %s", entry.name.text, urls[i].c_str(),
        fetched ? "other content than the index names (refused)" : "not obtained");
  }
  return false;
}

bool PatchClient::repairFromStore() {
  const auto start = std::chrono::steady_clock::now();
  const char* archivePath = settings_.archiveFile;
  const trust::Manifest* manifest = patchManifest_.get();
  if (manifest == nullptr || !manifest->hasIndex) {
    log("repair: the server publishes no archive index");
    endRunEarlyFormat(message(kNoIndexMessage), archivePath);
    return false;
  }
  if (!downloadHttpFile(settings_.webHost, settings_.webDirectory, kArchiveIndexName)) {
    log("repair: %s not fetched", kArchiveIndexName);
    endRunEarly(message(kIndexNotFetchedMessage));
    return false;
  }
  std::string bytes;
  {
    std::unique_ptr<RandomFile> file = env_->openRead(kArchiveIndexName);
    const uint64_t size = file != nullptr ? file->size() : 0;
    if (file != nullptr && size == manifest->indexSize && size <= kMaxIndexSize) {
      bytes.assign(size, '\0');
      if (size > 0 && file->readAt(0, bytes.data(), size) != static_cast<int64_t>(size)) {
        bytes.clear();
      }
    }
  }
  ArchiveIndex index;
  std::string why = "size differs from the manifest";
  if (bytes.size() != manifest->indexSize ||
      trust::sha256(bytes.data(), bytes.size()) != manifest->indexSha256 ||
      !index.parse(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &why)) {
    if (bytes.size() == manifest->indexSize) why = "SHA-256 or content differs from the manifest";
    log("repair: %s refused: %s", kArchiveIndexName, why.c_str());
    endRunEarly(message(kIndexMismatchMessage));
    return false;
  }
  // Read whole and checked: the copy on disk is of no further use.
  env_->deleteFile(kArchiveIndexName);
  loadMirrorList(settings_.webHost, settings_.webDirectory);
  mainArchive_.close();

  VerifyDisplay verifyDisplay(this);
  StoreSource source(this);
  DialogProgress saveProgress(this, WorkUnit::entries);
  RepairRequest request;
  request.env = env_;
  request.path = archivePath;
  request.index = &index;
  request.source = &source;
  request.verifyProgress = &verifyDisplay;
  request.saveProgress = &saveProgress;
  setStatusFormat(message(kRepairingMessage), archivePath);
  RepairReport report;
  const bool repaired = repairArchive(request, &report);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  log("repair of %s: %llu entries checked, %llu fetched (%llu bytes), %llu removed%s, %.2f s%s",
      archivePath, static_cast<unsigned long long>(report.entriesChecked),
      static_cast<unsigned long long>(report.fetchedEntries),
      static_cast<unsigned long long>(report.fetchedBytes),
      static_cast<unsigned long long>(report.removedEntries),
      report.rebuilt ? ", rebuilt whole" : "", seconds, repaired ? "" : " (failed)");
  if (!repaired) {
    if (report.failure == RepairReport::Failure::fetch) {
      endRunEarlyFormat(message(kEntryNotObtainedMessage), report.failedEntry.c_str());
    } else {
      endRunOnFailure(FailureSubject::archive, archivePath, lastFileFailure());
    }
    return false;
  }
  const std::string stamp = std::to_string(
      std::chrono::duration_cast<std::chrono::seconds>(
          std::chrono::system_clock::now().time_since_epoch())
          .count());
  env_->replaceFileContents(checkStampOf(settings_.versionFile), stamp.data(), stamp.size());
  fillProgress();
  if (report.wasClean) {
    setStatus(message(kIntactMessage));
  } else {
    setStatusFormat(message(kRepairedMessage), formatCount(report.fetchedEntries).c_str(),
                    formatCount(report.removedEntries).c_str());
  }
  return true;
}

void PatchClient::runRepairOnly() {
  if (!checkGameFolderWritable()) return;
  openInternet();
  // The manifest vouches for the index, and is judged as a patch run
  // judges it: the patch list is fetched for that check alone.
  webFilesFresh_ = fetchWebFile(settings_.patchListFile, kPatchListLimit);
  if (!webFilesFresh_) {
    // Without the server there is nothing to repair from; an earlier run's
    // copies would not say whether it publishes an index.
    endRunEarly(message(kIndexNotFetchedMessage));
    return;
  }
  PatchList list;
  list.load(settings_.patchListFile, env_);
  const uint32_t localVersion = readLocalVersion();
  if (!checkManifest(list, localVersion)) return;
  if (!repairFromStore()) return;
  closeInternet();
  markRunCompleted();  // the game is started by a patch run, not here
}

bool PatchClient::offerRepair(bool missing) {
  const trust::Manifest* manifest = patchManifest_.get();
  if (manifest == nullptr || !manifest->hasIndex) return false;
  char question[1024];
  std::snprintf(question, sizeof question,
                message(missing ? kOfferMissingMessage : kOfferDamagedMessage),
                settings_.archiveFile);
  if (messageBox(question, message(kOfferCaption), BoxButtons::yesNo) != BoxAnswer::yes) {
    return false;
  }
  log("repair: the player accepted the offer (%s archive)", missing ? "missing" : "damaged");
  return true;
}

}  // namespace corvanth
