// Repair of the game's archive file to the content of an archive index:
// verify, fetch what differs, merge it through the overlay and the
// crash-safe save; an archive that cannot be opened is rebuilt whole in a
// new file that then replaces it.
#ifndef CORVANTH_ARCHIVE_ARCHIVE_REPAIR_H_
#define CORVANTH_ARCHIVE_ARCHIVE_REPAIR_H_

#include <cstdint>
#include <string>
#include <vector>

#include "archive/archive_index.h"
#include "archive/archive_verify.h"
#include "archive/progress_sink.h"
#include "platform/env.h"

namespace corvanth {

// Where the rebuild of an archive at PATH is made before it replaces PATH.
constexpr char kRebuildSuffix[] = ".rebuild";

// Fetched content merged by one save: bounds the memory a repair holds.
constexpr uint64_t kRepairBatchBytes = 64u << 20;

// Delivers entries' content for a repair.
class EntrySource {
 public:
  virtual ~EntrySource() = default;
  // Sets *out to exactly the content of entry: contentSize bytes whose
  // SHA-256 is entry.sha256, each source tried in turn and one that sends
  // other bytes passed over. False when no source delivered it.
  virtual bool fetchEntry(const IndexEntry& entry, std::vector<uint8_t>* out) = 0;
  // How many entries the repair is about to fetch; told once, before the first.
  virtual void willFetch(uint64_t count) { (void)count; }
};

struct RepairRequest {
  Env* env = Env::defaultEnv();
  std::string path;                   // the archive file
  const ArchiveIndex* index = nullptr;
  EntrySource* source = nullptr;
  VerifyProgress* verifyProgress = nullptr;  // may be null
  ProgressSink* saveProgress = nullptr;      // may be null
};

struct RepairReport {
  enum class Failure { none, fetch, write };
  Failure failure = Failure::none;
  std::string failedEntry;      // the entry no source delivered
  bool wasClean = false;        // nothing differed; nothing was written
  bool rebuilt = false;         // the archive was made anew from the store
  uint64_t entriesChecked = 0;
  uint64_t fetchedEntries = 0;
  uint64_t fetchedBytes = 0;
  uint64_t removedEntries = 0;
};

// Repairs request.path to request.index. False, with report->failure set,
// when an entry could not be fetched or the file not written; the archive
// is then the old one or one with some entries repaired, never a mix within
// an entry, and the next repair goes on from it. A file write failure has
// its kind in lastFileFailure().
bool repairArchive(const RepairRequest& request, RepairReport* report);

}  // namespace corvanth

#endif  // CORVANTH_ARCHIVE_ARCHIVE_REPAIR_H_
