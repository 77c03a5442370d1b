// Envs for crash-safety tests: FaultEnv breaks one chosen write; PowerCutEnv
// records every change to the disk and rebuilds what a power cut at any
// moment would leave.
#ifndef CORVANTH_TESTS_SUPPORT_FAULT_ENV_H_
#define CORVANTH_TESTS_SUPPORT_FAULT_ENV_H_

#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "platform/env.h"

namespace corvanth {

enum class WriteFault {
  fail,        // nothing is written, the write reports an error
  shortWrite,  // the first half is written, the write reports that much
};

inline void PrintTo(WriteFault fault, std::ostream* os) {
  *os << (fault == WriteFault::fail ? "fail" : "shortWrite");
}

// Counts the writes of every file that it opened for writing and breaks the
// k-th of them (1-based, counted since the last failWrite call). Files stay
// valid only as long as the env.
class FaultEnv : public EnvWrapper {
 public:
  explicit FaultEnv(Env* target = Env::defaultEnv());

  // Breaks the k-th write from now on in the given way; k = 0 breaks none.
  void failWrite(uint64_t k, WriteFault fault);
  // Makes every write count as synchronous: buffered opens become
  // write-through.
  void forceWriteThrough(bool on) { forceWriteThrough_ = on; }
  // Makes every sync fail without syncing.
  void failSyncs(bool on) { counters_->failSyncs = on; }

  // Writes since the last failWrite call, the broken one included.
  uint64_t writes() const { return counters_->writes; }
  // Of those, the ones on write-through files, and sync calls. syncs may
  // be counted on another thread; read it once the writer is done.
  uint64_t synchronousWrites() const { return counters_->synchronousWrites; }
  uint64_t syncs() const { return counters_->syncs; }
  // Requests to start writing to disk ahead of a sync.
  uint64_t writeBehinds() const { return counters_->writeBehinds; }
  bool faultHit() const { return counters_->faultHit; }

  std::unique_ptr<RandomFile> openReadWrite(const std::string& path, WriteMode mode) override;
  std::unique_ptr<RandomFile> createNew(const std::string& path) override;

  struct Counters {
    uint64_t writes = 0;
    uint64_t synchronousWrites = 0;
    uint64_t syncs = 0;
    uint64_t writeBehinds = 0;
    uint64_t failAt = 0;
    WriteFault fault = WriteFault::fail;
    bool faultHit = false;
    bool failSyncs = false;
  };

 private:
  std::shared_ptr<Counters> counters_;
  bool forceWriteThrough_ = false;
};

// What a power cut does to data that was written but not yet synced.
enum class CutMode {
  dropAll,       // none of it reaches the disk
  keepAll,       // all of it does
  randomSubset,  // each write independently, by a seeded coin
  tornLast,      // all of it, but the last write of each file torn at a
                 // 512-byte sector boundary in its middle (sectors are whole)
};

inline void PrintTo(CutMode mode, std::ostream* os) {
  const char* names[] = {"dropAll", "keepAll", "randomSubset", "tornLast"};
  *os << names[static_cast<int>(mode)];
}

// Runs every call on the real file system and also records, as an ordered
// list of events, every write, sync, file creation, rename, deletion and new
// directory. filesAfterCut(n, ...) rebuilds the files as the disk would hold
// them had the power failed after the first n events: synced data is kept,
// unsynced data as the mode says. Names (creations, renames, deletions) are
// taken as on disk once their call returns: the real renameFile and
// makeDirectory sync the directory, and a creation or deletion that a cut
// loses leaves an old or absent file, which the checks allow anyway. A
// renameUnsynced is on disk only once syncDirectory of its directory
// follows; before that a cut keeps it or not as the mode says (dropAll: not,
// keepAll and tornLast: kept, randomSubset: by the coin).
//
// Paths are keys relative to the root (the game directory). The root's
// regular files when the env is made are the starting point; files written
// by other means afterwards (not through this env) are not seen.
class PowerCutEnv : public EnvWrapper {
 public:
  explicit PowerCutEnv(const std::string& root, Env* target = Env::defaultEnv());

  // Number of events recorded so far; cut points run from 0 to events().
  size_t events() const { return events_.size(); }
  // A line per event ("write sdata.vdt @1234 +512"), for failure messages.
  std::string describe(size_t n) const;

  // Path (relative to the root) to content after a cut after n events.
  std::map<std::string, std::string> filesAfterCut(size_t n, CutMode mode, uint32_t seed) const;
  // The directories that exist after such a cut (relative to the root).
  std::set<std::string> directoriesAfterCut(size_t n) const;
  // Writes the files and directories after that cut into dir, which must
  // exist and be empty.
  bool materialize(size_t n, CutMode mode, uint32_t seed, const std::string& dir) const;

  std::unique_ptr<RandomFile> openReadWrite(const std::string& path, WriteMode mode) override;
  std::unique_ptr<RandomFile> createNew(const std::string& path) override;
  bool renameFile(const std::string& from, const std::string& to) override;
  bool deleteFile(const std::string& path) override;
  bool makeDirectory(const std::string& path) override;
  bool renameUnsynced(const std::string& from, const std::string& to) override;
  bool syncDirectory(const std::string& directory) override;

  struct Event {
    enum Kind { create, write, sync, rename, remove, mkdir, renameUnsynced, syncDirectory };
    Kind kind = create;
    int file = -1;         // create, write, sync
    std::string path, to;  // create, rename, remove, mkdir
    uint64_t offset = 0;   // write
    std::string bytes;     // write
  };
  // Called by the files this env hands out.
  void record(Event event) { events_.push_back(std::move(event)); }

 private:
  // A rename of either kind: the event, and the live file now under its new name.
  void recordRename(Event::Kind kind, const std::string& from, const std::string& to);
  std::string keyOf(const std::string& path) const;
  std::unique_ptr<RandomFile> track(std::unique_ptr<RandomFile> file, const std::string& path,
                                    bool created);

  std::string root_;
  std::map<std::string, std::string> initialFiles_;  // key -> content
  std::set<std::string> initialDirectories_;
  std::map<std::string, int> liveNames_;  // key -> file id, as recorded so far
  int nextFile_ = 0;
  std::vector<Event> events_;
};

}  // namespace corvanth

#endif  // CORVANTH_TESTS_SUPPORT_FAULT_ENV_H_
