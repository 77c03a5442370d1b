// repairArchive: verification, fetching in bounded batches, overlay and save.
#include "archive/archive_repair.h"

#include <cstring>

#include "archive/archive_format.h"
#include "archive/main_archive.h"
#include "archive/supplied_archive.h"
#include "archive/table_writer.h"

namespace corvanth {

namespace {

// A version 2.0 archive without entries: header, then an empty table.
std::vector<uint8_t> emptyArchive() {
  std::vector<uint8_t> table;
  if (!sealTable({}, &table)) return {};
  std::vector<uint8_t> file(kHeaderSize, 0);
  std::memcpy(file.data(), kSignature, kSignatureSize);
  encodeTableFields(kHeaderSize, 0, file.data() + kTablePositionOffset);
  file.insert(file.end(), table.begin(), table.end());
  return file;
}

bool failed(RepairReport* report, RepairReport::Failure failure, const std::string& entry = {}) {
  report->failure = failure;
  report->failedEntry = entry;
  return false;
}

// Removes a rebuild that failed when the repair returns: it is of no use
// to the next repair, which starts the rebuild anew.
class RebuildCleanup {
 public:
  RebuildCleanup(Env* env, MainArchive* archive) : env_(env), archive_(archive) {}
  ~RebuildCleanup() {
    if (path_.empty()) return;
    archive_->close();  // Windows deletes no open file
    env_->deleteFile(path_);
  }
  void arm(const std::string& path) { path_ = path; }
  void disarm() { path_.clear(); }

 private:
  Env* env_;
  MainArchive* archive_;
  std::string path_;
};

}  // namespace

bool repairArchive(const RepairRequest& request, RepairReport* report) {
  *report = RepairReport();
  Env* env = request.env;
  const ArchiveIndex& index = *request.index;
  MainArchive archive(env);
  RebuildCleanup cleanup(env, &archive);
  std::vector<std::string> wanted, unlisted;
  const bool usable = env->fileExists(request.path) && archive.openFile(request.path) &&
                      !archive.reachesPastEnd();
  if (usable) {
    VerifyFindings findings = verifyArchive(&archive, index, request.verifyProgress);
    report->entriesChecked = findings.entriesChecked;
    if (findings.clean()) {
      report->wasClean = true;
      return true;
    }
    wanted = std::move(findings.differing);
    unlisted = std::move(findings.unlisted);
  } else {
    // Nothing of it can be trusted: every entry comes from the store into a
    // new file, and the old one stays until that file is complete.
    archive.close();
    report->rebuilt = true;
    const std::string rebuild = request.path + kRebuildSuffix;
    cleanup.arm(rebuild);
    const std::vector<uint8_t> empty = emptyArchive();
    if (empty.empty() || !env->replaceFileContents(rebuild, empty.data(), empty.size()) ||
        !archive.openFile(rebuild)) {
      return failed(report, RepairReport::Failure::write);
    }
    for (const IndexEntry& e : index.entries) wanted.emplace_back(e.name.text);
  }

  request.source->willFetch(wanted.size());
  size_t next = 0;
  bool first = true;
  std::vector<uint8_t> content;
  while (first || next < wanted.size()) {
    SuppliedArchive supplied;
    size_t taken = 0;
    while (next < wanted.size() && (taken == 0 || supplied.contentBytes() < kRepairBatchBytes)) {
      EntryName key;
      key.assign(wanted[next].c_str());
      const IndexEntry* entry = index.find(key);
      // The source checks as bytes arrive; this is the check that the
      // archive never takes anything else, whatever the source.
      if (entry == nullptr || !request.source->fetchEntry(*entry, &content) ||
          content.size() != entry->contentSize ||
          contentDigest(content.data(), content.size()) != entry->sha256) {
        return failed(report, RepairReport::Failure::fetch, wanted[next]);
      }
      supplied.add(*entry, content.data());
      report->fetchedEntries += 1;
      report->fetchedBytes += content.size();
      ++next;
      ++taken;
    }
    supplied.seal();
    archive.overlayWhole(&supplied);
    if (first) {
      for (const std::string& name : unlisted) archive.dropAtSave(name);
      report->removedEntries = unlisted.size();
    }
    if (!archive.save(request.saveProgress)) return failed(report, RepairReport::Failure::write);
    archive.dropOverlays();
    first = false;
  }
  archive.close();
  if (report->rebuilt &&
      !env->renameFile(request.path + kRebuildSuffix, request.path)) {
    return failed(report, RepairReport::Failure::write);
  }
  cleanup.disarm();
  return true;
}

}  // namespace corvanth
