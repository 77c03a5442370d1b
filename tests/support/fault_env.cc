// FaultEnv: files that count their writes and break a chosen one.
// PowerCutEnv: a journal of every change and the disk it leaves at a cut.
#include "support/fault_env.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

namespace corvanth {

namespace {

// Wraps one file opened through FaultEnv; every instance shares the env's Counters, so writes are
// numbered across all files together and a failWrite call resets the count seen by files already
// open.
class FaultFile final : public RandomFile {
 public:
  FaultFile(std::unique_ptr<RandomFile> target, std::shared_ptr<FaultEnv::Counters> counters,
            bool synchronous)
      : target_(std::move(target)), counters_(std::move(counters)), synchronous_(synchronous) {}

  int64_t readAt(uint64_t offset, void* out, size_t n) override {
    return target_->readAt(offset, out, n);
  }

  // The count moves before the check, so with failAt 0 no write ever matches; after failWrite(3,
  // shortWrite) the third write of 100 bytes writes only 50, and later writes pass again because
  // the count only grows past failAt.
  int64_t writeAt(uint64_t offset, const void* data, size_t n) override {
    FaultEnv::Counters& c = *counters_;
    ++c.writes;
    if (synchronous_) ++c.synchronousWrites;
    if (c.writes != c.failAt) return target_->writeAt(offset, data, n);
    c.faultHit = true;
    // fail returns before touching the target, so none of the bytes reach the file.
    if (c.fault == WriteFault::fail) return -1;
    // A prefix reaches the file, as when the disk fills up part-way.
    int64_t half = target_->writeAt(offset, data, n / 2);
    return half < 0 ? -1 : half;
  }

  bool sync() override {
    ++counters_->syncs;
    // The call is counted even when failSyncs makes it fail, and in that case the target is never
    // synced.
    return !counters_->failSyncs && target_->sync();
  }

  void startWriteBehind() override {
    ++counters_->writeBehinds;
    target_->startWriteBehind();
  }

  uint64_t size() override { return target_->size(); }

 private:
  std::unique_ptr<RandomFile> target_;
  std::shared_ptr<FaultEnv::Counters> counters_;
  bool synchronous_;
};

}  // namespace

FaultEnv::FaultEnv(Env* target) : EnvWrapper(target), counters_(std::make_shared<Counters>()) {}

void FaultEnv::failWrite(uint64_t k, WriteFault fault) {
  counters_->writes = 0;
  counters_->synchronousWrites = 0;
  counters_->syncs = 0;
  counters_->writeBehinds = 0;
  counters_->failAt = k;
  counters_->fault = fault;
  counters_->faultHit = false;
}

std::unique_ptr<RandomFile> FaultEnv::openReadWrite(const std::string& path, WriteMode mode) {
  // Forcing write-through here also makes the wrapper count every write on this file as
  // synchronous.
  if (forceWriteThrough_) mode = WriteMode::writeThrough;
  std::unique_ptr<RandomFile> file = target()->openReadWrite(path, mode);
  if (file == nullptr) return nullptr;
  return std::make_unique<FaultFile>(std::move(file), counters_,
                                     mode == WriteMode::writeThrough);
}

std::unique_ptr<RandomFile> FaultEnv::createNew(const std::string& path) {
  std::unique_ptr<RandomFile> file = target()->createNew(path);
  if (file == nullptr) return nullptr;
  return std::make_unique<FaultFile>(std::move(file), counters_, false);
}

namespace {

// A file that records its writes and syncs in its env's journal.
class RecordingFile final : public RandomFile {
 public:
  RecordingFile(std::unique_ptr<RandomFile> target, PowerCutEnv* env, int id)
      : target_(std::move(target)), env_(env), id_(id) {}

  int64_t readAt(uint64_t offset, void* out, size_t n) override {
    return target_->readAt(offset, out, n);
  }

  // Only what the target actually wrote is journaled: a failed or zero-length write leaves no
  // event, and a short one records just its written prefix.
  int64_t writeAt(uint64_t offset, const void* data, size_t n) override {
    int64_t written = target_->writeAt(offset, data, n);
    if (written > 0) {
      PowerCutEnv::Event e;
    e.kind = PowerCutEnv::Event::write;
      e.file = id_;
      e.offset = offset;
      e.bytes.assign(static_cast<const char*>(data), static_cast<size_t>(written));
      env_->record(std::move(e));
    }
    return written;
  }

  bool sync() override {
    // A failed sync is not journaled, so a cut still treats the file's pending writes as unsynced.
    if (!target_->sync()) return false;
    PowerCutEnv::Event e;
    e.kind = PowerCutEnv::Event::sync;
    e.file = id_;
    env_->record(std::move(e));
    return true;
  }

  uint64_t size() override { return target_->size(); }

 private:
  std::unique_ptr<RandomFile> target_;
  PowerCutEnv* env_;  // outlives its files
  int id_;
};

// One file as the disk holds it: what was synced, and the writes since.
struct FileModel {
  // durable is the content a cut always keeps; pending holds the (offset, bytes) writes since the
  // last sync, in order.
  std::string durable;
  std::vector<std::pair<uint64_t, std::string>> pending;
};

// Writing past the end pads with zero bytes first: content of 10 bytes and a write of 4 at offset
// 20 give 24 bytes, with bytes 10 to 19 zero.
void applyWrite(std::string* content, uint64_t offset, const std::string& bytes) {
  if (content->size() < offset + bytes.size()) content->resize(offset + bytes.size(), '\0');
  content->replace(offset, bytes.size(), bytes);
}

// A disk writes whole sectors: a torn write keeps its sectors up to a
// boundary near its middle, and one within a single sector is lost whole.
constexpr uint64_t kSectorSize = 512;

std::string tornPrefix(uint64_t offset, const std::string& bytes) {
  // Rounds the write's midpoint down to a sector start: offset 1000 with 1500 bytes has midpoint
  // 1750, boundary 1536, prefix 536 bytes; offset 512 with 100 bytes gives boundary 512, not past
  // the offset, so nothing is kept.
  uint64_t boundary = (offset + bytes.size() / 2) / kSectorSize * kSectorSize;
  return boundary <= offset ? std::string() : bytes.substr(0, boundary - offset);
}

}  // namespace

PowerCutEnv::PowerCutEnv(const std::string& root, Env* target)
    : EnvWrapper(target), root_(root) {
  namespace fs = std::filesystem;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    std::string key = fs::relative(item.path(), root).generic_string();
    if (item.is_symlink()) continue;
    if (item.is_directory()) {
      initialDirectories_.insert(key);
    } else if (item.is_regular_file()) {
      std::ifstream in(item.path(), std::ios::binary);
      initialFiles_[key].assign(std::istreambuf_iterator<char>(in), {});
    }
  }
  // Numbered in key order, as filesAfterCut numbers them.
  for (const auto& entry : initialFiles_) liveNames_[entry.first] = nextFile_++;
}

std::string PowerCutEnv::keyOf(const std::string& path) const {
  std::string key = path;
  // Strips a leading "root/" and then any "./" prefixes, so with root "/g" the path
  // "/g/./sdata.vdt" becomes "sdata.vdt"; a path elsewhere stays as given, an absolute one keeping
  // its leading slash.
  if (key.compare(0, root_.size() + 1, root_ + "/") == 0) key = key.substr(root_.size() + 1);
  while (key.compare(0, 2, "./") == 0) key = key.substr(2);
  return key;
}

std::unique_ptr<RandomFile> PowerCutEnv::track(std::unique_ptr<RandomFile> file,
                                               const std::string& path, bool created) {
  if (file == nullptr) return nullptr;
  std::string key = keyOf(path);
  auto known = liveNames_.find(key);
  int id;
  // createNew always starts a new id even under a known name; an open of a name never seen also
  // gets one, and its create event makes a cut model it as starting empty.
  if (created || known == liveNames_.end()) {
    id = nextFile_++;
    liveNames_[key] = id;
    Event e;
    e.kind = Event::create;
    e.file = id;
    e.path = key;
    record(std::move(e));
  } else {
    id = known->second;
  }
  return std::make_unique<RecordingFile>(std::move(file), this, id);
}

std::unique_ptr<RandomFile> PowerCutEnv::openReadWrite(const std::string& path, WriteMode mode) {
  return track(target()->openReadWrite(path, mode), path, false);
}

std::unique_ptr<RandomFile> PowerCutEnv::createNew(const std::string& path) {
  return track(target()->createNew(path), path, true);
}

bool PowerCutEnv::renameFile(const std::string& from, const std::string& to) {
  // As in each override below, the event is recorded only after the real call succeeds; a failed
  // call leaves the journal as it was.
  if (!target()->renameFile(from, to)) return false;
  recordRename(Event::rename, from, to);
  return true;
}

bool PowerCutEnv::renameUnsynced(const std::string& from, const std::string& to) {
  if (!target()->renameUnsynced(from, to)) return false;
  recordRename(Event::renameUnsynced, from, to);
  return true;
}

void PowerCutEnv::recordRename(Event::Kind kind, const std::string& from, const std::string& to) {
  Event e;
  e.kind = kind;
  e.path = keyOf(from);
  e.to = keyOf(to);
  auto it = liveNames_.find(e.path);
  // The file's id moves to the new name, replacing any id the destination had, so later opens of
  // the new name write to the same model; the event itself carries only the two names.
  if (it != liveNames_.end()) {
    liveNames_[e.to] = it->second;
    liveNames_.erase(e.path);
  }
  record(std::move(e));
}

bool PowerCutEnv::syncDirectory(const std::string& directory) {
  if (!target()->syncDirectory(directory)) return false;
  Event e;
  e.kind = Event::syncDirectory;
  // The root is recorded as the empty key, both for "" and ".", which is what directoryOf in
  // filesAfterCut gives for a top-level key.
  e.path = keyOf(directory.empty() ? std::string(".") : directory);
  if (e.path == ".") e.path.clear();
  record(std::move(e));
  return true;
}

bool PowerCutEnv::deleteFile(const std::string& path) {
  if (!target()->deleteFile(path)) return false;
  Event e;
    e.kind = Event::remove;
  e.path = keyOf(path);
  // Only the name goes; the file's journaled writes stay in the event list.
  liveNames_.erase(e.path);
  record(std::move(e));
  return true;
}

bool PowerCutEnv::makeDirectory(const std::string& path) {
  if (!target()->makeDirectory(path)) return false;
  Event e;
    e.kind = Event::mkdir;
  e.path = keyOf(path);
  record(std::move(e));
  return true;
}

std::string PowerCutEnv::describe(size_t n) const {
  std::ostringstream out;
  for (size_t i = 0; i < n && i < events_.size(); ++i) {
    const Event& e = events_[i];
    // Indexed by e.kind, so this list must follow the order of Event::Kind.
    const char* kinds[] = {"create", "write",  "sync", "rename",
                           "remove", "mkdir", "rename (unsynced)", "sync directory"};
    out << i << " " << kinds[e.kind] << " #" << e.file << " " << e.path;
    if (e.kind == Event::rename || e.kind == Event::renameUnsynced) out << " -> " << e.to;
    if (e.kind == Event::write) out << " @" << e.offset << " +" << e.bytes.size();
    out << "\n";
  }
  return out.str();
}

std::map<std::string, std::string> PowerCutEnv::filesAfterCut(size_t n, CutMode mode,
                                                              uint32_t seed) const {
  // Rebuilds the state from scratch for each cut: the starting files take ids 0, 1, ... in key
  // order, the same numbering the constructor gave liveNames_, so ids in the events refer to the
  // right models.
  std::map<std::string, int> names;
  std::map<int, FileModel> files;
  int id = 0;
  for (const auto& [key, content] : initialFiles_) {
    names[key] = id;
    files[id++].durable = content;
  }
  // Moves whatever id sits under from to the name to, replacing any id there; a name not present
  // is ignored.
  auto applyRename = [&](const std::string& from, const std::string& to) {
    auto it = names.find(from);
    if (it != names.end()) {
      int moved = it->second;
      names.erase(it);
      names[to] = moved;
    }
  };
  auto directoryOf = [](const std::string& key) {
    const size_t slash = key.rfind('/');
    return slash == std::string::npos ? std::string() : key.substr(0, slash);
  };
  // Renames whose directory has not been synced yet, in order.
  std::vector<std::pair<std::string, std::string>> unsyncedRenames;
  for (size_t i = 0; i < n && i < events_.size(); ++i) {
    const Event& e = events_[i];
    switch (e.kind) {
      case Event::create:
        names[e.path] = e.file;
        files[e.file] = FileModel();
        break;
      case Event::write:
        files[e.file].pending.emplace_back(e.offset, e.bytes);
        break;
      case Event::sync: {
        FileModel& f = files[e.file];
        // A sync folds the pending writes into durable in write order, so a later overlapping
        // write wins.
        for (const auto& [offset, bytes] : f.pending) applyWrite(&f.durable, offset, bytes);
        f.pending.clear();
        break;
      }
      case Event::rename:
        applyRename(e.path, e.to);
        break;
      case Event::renameUnsynced:
        unsyncedRenames.emplace_back(e.path, e.to);
        break;
      case Event::syncDirectory: {
        std::vector<std::pair<std::string, std::string>> still;
        for (const auto& [from, to] : unsyncedRenames) {
          // Only renames into the synced directory become durable; the rest keep their order for a
          // later sync or for the cut.
          if (directoryOf(to) == e.path) applyRename(from, to);
          else still.emplace_back(from, to);
        }
        unsyncedRenames.swap(still);
        break;
      }
      case Event::remove:
        names.erase(e.path);
        break;
      case Event::mkdir:
        break;
    }
  }
  // Seeded so a cut is reproducible: randomSubset draws one coin per open unsynced rename, then
  // one per pending write, going through names in key order; the other modes draw none.
  std::mt19937 coin(seed);
  for (const auto& [from, to] : unsyncedRenames) {
    const bool kept = mode == CutMode::keepAll || mode == CutMode::tornLast ||
                      (mode == CutMode::randomSubset && (coin() & 1) != 0);
    if (kept) applyRename(from, to);
  }
  std::map<std::string, std::string> out;
  // Each name still present gets its durable content plus the pending writes the mode allows,
  // applied in order.
  for (const auto& [key, file] : names) {
    const FileModel& f = files[file];
    std::string content = f.durable;
    for (size_t w = 0; w < f.pending.size(); ++w) {
      const auto& [offset, bytes] = f.pending[w];
      bool last = w + 1 == f.pending.size();
      switch (mode) {
        case CutMode::dropAll:
          break;
        case CutMode::keepAll:
          applyWrite(&content, offset, bytes);
          break;
        case CutMode::randomSubset:
          if (coin() & 1) applyWrite(&content, offset, bytes);
          break;
        case CutMode::tornLast:
          // Earlier pending writes land whole and only the last is cut to tornPrefix, which may be
          // empty; a file with no pending writes keeps its durable content.
          applyWrite(&content, offset, last ? tornPrefix(offset, bytes) : bytes);
          break;
      }
    }
    out[key] = std::move(content);
  }
  return out;
}

std::set<std::string> PowerCutEnv::directoriesAfterCut(size_t n) const {
  std::set<std::string> dirs = initialDirectories_;
  for (size_t i = 0; i < n && i < events_.size(); ++i) {
    if (events_[i].kind == Event::mkdir) dirs.insert(events_[i].path);
  }
  return dirs;
}

bool PowerCutEnv::materialize(size_t n, CutMode mode, uint32_t seed,
                              const std::string& dir) const {
  namespace fs = std::filesystem;
  std::error_code error;
  // Directory errors go into error and are not checked; only a failed file write makes the result
  // false.
  for (const std::string& d : directoriesAfterCut(n)) fs::create_directories(dir + "/" + d, error);
  for (const auto& [key, content] : filesAfterCut(n, mode, seed)) {
    if (!key.empty() && key[0] == '/') continue;  // outside the root
    fs::path path = fs::path(dir) / key;
    fs::create_directories(path.parent_path(), error);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out) return false;
  }
  return true;
}

}  // namespace corvanth
