// MainArchive: overlay bookkeeping, the free-space scan and allocation, and
// the in-place save of the game's resource archive file.
#include "archive/main_archive.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <utility>

#include "archive/archive_format.h"
#include "archive/table_writer.h"

namespace corvanth {

namespace {

// The largest run of adjacent entry writes sent to the file as one write:
// large enough that the calls cost nothing next to the copying, small
// enough that the buffer stays warm in the cache.
constexpr size_t kSaveGatherLimit = 1u << 20;

// Entry bytes placed between two requests to start writing them to disk, so
// that the disk works while the save goes on instead of all at the barrier.
constexpr uint64_t kWriteBehindStep = 32u << 20;

}  // namespace

MainArchive::MainArchive(Env* env) : env_(env), file_(env) {}

MainArchive::~MainArchive() { close(); }

void MainArchive::overlay(ResourceArchive* patch) {
  patchArchives_.push_front(patch);
  patch->collectFileNames(&pendingNames_);
}

void MainArchive::overlayWhole(ResourceArchive* supplier) {
  patchArchives_.push_front(supplier);
  for (const ArchiveEntry& entry : supplier->entries()) pendingNames_.insert(entry.name.text);
}

void MainArchive::dropOverlays() {
  patchArchives_.clear();
  pendingNames_.clear();
  droppedNames_.clear();
  // Records a failed save left point into the patches' own records.
  newEntries_.clear();
}

bool MainArchive::openFile(const std::string& path) {
  // Buffered, not write-through: the save forces its writes to disk at its
  // two barriers instead of one write at a time.
  if (!file_.openReadWrite(path, WriteMode::buffered)) return false;
  if (open(&file_)) return true;
  // A file that is no archive is not held: on Windows nothing else could
  // open, replace or delete it while this object lives.
  file_.close();
  return false;
}

void MainArchive::close() {
  file_.close();
  ResourceArchive::close();
}

void MainArchive::scanFreeSpace() {
  // (offset, length), identical pairs once.
  std::set<std::pair<uint32_t, uint32_t>> reserved;
  reserved.emplace(0, kHeaderSize);
  reserved.emplace(tableOffset_, tableSize_);
  for (const ArchiveEntry& entry : entries_) {
    // A directory entry that records bytes keeps them too: they may be live.
    if (isFileEntryName(entry.name.text) || entry.storedSize != 0) {
      reserved.emplace(entry.position + kHeaderSize, entry.storedSize);
    }
  }
  // The running end only moves forward, so a region nested in an earlier
  // one (a damaged archive) never lets a reserved byte count as free. It is
  // 64-bit so that a region reaching past 2^32 cannot wrap it.
  // Gaps end at the end of the file: the bytes between phantom entries of a
  // cut-short archive do not exist and are never free.
  const uint32_t size = file_.size();
  uint64_t end = 0;
  for (const auto& [offset, length] : reserved) {
    const uint64_t gapEnd = std::min<uint64_t>(offset, size);
    if (end < gapEnd) {
      freeSpace_.add(FreeRegion{static_cast<uint32_t>(gapEnd - end), static_cast<uint32_t>(end)});
    }
    end = std::max<uint64_t>(end, static_cast<uint64_t>(offset) + length);
  }
  if (end < size) {
    freeSpace_.add(FreeRegion{static_cast<uint32_t>(size - end), static_cast<uint32_t>(end)});
  }
}

bool MainArchive::reachesPastEnd() const {
  const uint64_t size = file_.size();
  if (uint64_t{tableOffset_} + tableSize_ > size) return true;
  for (const ArchiveEntry& entry : entries_) {
    // The same entries that the scan reserves: those whose bytes may be live.
    if ((isFileEntryName(entry.name.text) || entry.storedSize != 0) &&
        uint64_t{entry.position} + kHeaderSize + entry.storedSize > size) {
      return true;
    }
  }
  return false;
}

uint32_t MainArchive::allocateRegion(uint32_t length) {
  return freeSpace_.allocate(length, file_.size());
}

bool MainArchive::mergePendingName(const std::string& name) {
  if (name.size() > static_cast<size_t>(EntryName::kMaxLength)) return false;
  EntryName key;
  key.assign(name.c_str());
  ResourceArchive* supplier = nullptr;
  const ArchiveEntry* supplied = nullptr;
  for (ResourceArchive* patch : patchArchives_) {
    supplied = patch->findRecord(key);
    if (supplied != nullptr) {
      supplier = patch;
      break;
    }
  }
  if (supplier == nullptr) return false;
  ArchiveEntry entry = *supplied;
  // Refuse a record that cannot be read before sizing a buffer from it.
  if (entry.compressedSize > entry.storedSize || supplier->source() == nullptr ||
      entry.storedSize > supplier->source()->size()) {
    return false;
  }
  // Straight from the patch's bytes (or its deciphering area) into the file.
  const uint8_t* plain = supplier->plainEntryData(&entry);
  return plain != nullptr && placeEntry(*supplied, entry, plain);
}

bool MainArchive::placeEntry(const ArchiveEntry& supplied, ArchiveEntry entry,
                             const uint8_t* data) {
  uint32_t offset = allocateRegion(entry.storedSize);
  if (!file_.writeAt(offset, data, entry.storedSize)) return false;
  placedBytes_ += entry.storedSize;
  entry.position = offset - kHeaderSize;
  entry.name = supplied.name;
  size_t at = lowerBound(entry.name);
  if (at < entries_.size() && entries_[at].name == entry.name) {
    entries_[at] = entry;  // keeps its place in the index
  } else {
    newEntries_.push_back({&supplied, entry.storedSize, entry.compressedSize, entry.realSize,
                           entry.position, entry.flags});
  }
  return true;
}

void MainArchive::mergeNewEntries() {
  // The index is in key order and the new names are distinct and absent
  // from it. Records are a few hundred bytes each, so the new ones are
  // ordered through (hash, position) pairs, which mostly compare without
  // touching a record, and every record is then copied once.
  std::vector<std::pair<uint32_t, uint32_t>> order;
  order.reserve(newEntries_.size());
  for (size_t at = 0; at < newEntries_.size(); ++at) {
    order.emplace_back(newEntries_[at].supplied->name.hash, static_cast<uint32_t>(at));
  }
  std::sort(order.begin(), order.end(), [this](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    return newEntries_[a.second].supplied->name < newEntries_[b.second].supplied->name;
  });
  std::vector<ArchiveEntry> merged;
  merged.reserve(entries_.size() + newEntries_.size());
  size_t kept = 0;
  for (const auto& [hash, at] : order) {
    const NewRecord& record = newEntries_[at];
    const EntryName& name = record.supplied->name;
    while (kept < entries_.size() && !(name < entries_[kept].name)) {
      merged.push_back(entries_[kept++]);
    }
    ArchiveEntry& entry = merged.emplace_back();
    entry.storedSize = record.storedSize;
    entry.compressedSize = record.compressedSize;
    entry.realSize = record.realSize;
    entry.position = record.position;
    entry.flags = record.flags;
    entry.name = name;
  }
  merged.insert(merged.end(), entries_.begin() + static_cast<ptrdiff_t>(kept), entries_.end());
  entries_.swap(merged);
  indexHashes();
  newEntries_ = std::vector<NewRecord>();
}

bool MainArchive::save(ProgressSink* sink) {
  if (sink == nullptr) sink = &noProgress_;
  if (!isOpen()) return false;
  // Decided here, when the save starts, not at open: a damaged archive can
  // still be read and listed, but writing into it would grow it around
  // entries that do not exist.
  if (reachesPastEnd()) return false;
  // The fields as they are, to put back should their own write fail part-way.
  uint8_t oldFields[kTableFieldsSize];
  const uint8_t* current = file_.read(kTablePositionOffset, kTableFieldsSize);
  if (current == nullptr) return false;
  std::memcpy(oldFields, current, sizeof oldFields);

  scanFreeSpace();

  // Entry data and the table go through the page cache, adjacent writes
  // gathered into large ones; the only waits for the disk are the two
  // barriers below.
  file_.gatherWrites(kSaveGatherLimit);
  // Every record is large; growing these by doubling would touch several
  // times the memory the index needs.
  newEntries_.reserve(newEntries_.size() + pendingNames_.size());
  uint32_t total = static_cast<uint32_t>(pendingNames_.size());
  uint32_t done = 0;
  uint64_t behind = placedBytes_;
  for (const std::string& name : pendingNames_) {
    if (!mergePendingName(name)) return false;
    sink->report(++done, total);
    if (placedBytes_ - behind >= kWriteBehindStep) {
      file_.startWriteBehind();
      behind = placedBytes_;
    }
  }
  // The disk takes the entries while the table is built and packed.
  file_.startWriteBehind();

  mergeNewEntries();
  if (!droppedNames_.empty()) {
    std::erase_if(entries_, [this](const ArchiveEntry& entry) {
      return droppedNames_.count(entry.name.text) != 0;
    });
    indexHashes();
  }

  std::vector<uint8_t> raw;
  raw.reserve(entries_.size() * kRawRecordReserve);
  for (const ArchiveEntry& entry : entries_) appendTableRecord(entry, &raw);
  std::vector<uint8_t> table;
  if (!sealTable(raw, &table)) return false;
  raw = std::vector<uint8_t>();

  uint32_t tableSize = static_cast<uint32_t>(table.size());
  uint32_t at = allocateRegion(tableSize);
  if (!file_.writeAt(at, table.data(), kV2TableHeaderSize) ||
      !file_.writeAt(at + kV2TableHeaderSize, table.data() + kV2TableHeaderSize,
                     tableSize - kV2TableHeaderSize)) {
    return false;
  }
  // First barrier: every entry and the table are on disk before the header
  // can point at them. Until the header write the file is the old archive.
  if (!file_.sync()) return false;
  file_.gatherWrites(0);

  // Second barrier: the header fields, then a sync; only now does the file
  // describe the new archive.
  uint8_t fields[kTableFieldsSize];
  encodeTableFields(at, static_cast<uint32_t>(entries_.size()), fields);
  if (!file_.writeAt(kTablePositionOffset, fields, kTableFieldsSize) || !file_.sync()) {
    // A write that stopped part-way may have left new and old fields mixed.
    file_.writeAt(kTablePositionOffset, oldFields, kTableFieldsSize);
    file_.sync();
    return false;
  }
  version_ = kVersion200;
  entryCount_ = static_cast<uint32_t>(entries_.size());
  tableOffset_ = at;
  tableSize_ = tableSize;
  return true;
}

}  // namespace corvanth
