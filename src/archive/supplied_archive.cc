// SuppliedArchive: an index built from handed-over entries.
#include "archive/supplied_archive.h"

#include <algorithm>

#include "archive/archive_format.h"

namespace corvanth {

// The format's header size must match the 46 kHeaderBytes reserved in front of the content.
static_assert(kHeaderSize == 46);

SuppliedArchive::SuppliedArchive() {
  // Zeroed header room first, so an entry's position is its offset in bytes minus kHeaderBytes.
  memory_.bytes.assign(kHeaderBytes, 0);
  source_ = &memory_;
  version_ = kVersion200;
}

void SuppliedArchive::add(const IndexEntry& entry, const uint8_t* content) {
  ArchiveEntry record;
  record.name = entry.name;
  record.flags = entry.flags;
  record.storedSize = entry.contentSize;
  record.compressedSize = entry.contentSize;
  record.realSize = entry.realSize;
  // Content is appended in order: a first entry of 100 bytes gets position 0, the next position
  // 100.
  record.position = static_cast<uint32_t>(memory_.bytes.size() - kHeaderBytes);
  memory_.bytes.insert(memory_.bytes.end(), content, content + entry.contentSize);
  entries_.push_back(record);
}

void SuppliedArchive::seal() {
  // Sorted by name before indexHashes, which runs on the final order; so seal follows the last
  // add.
  std::sort(entries_.begin(), entries_.end(),
            [](const ArchiveEntry& a, const ArchiveEntry& b) { return a.name < b.name; });
  indexHashes();
  entryCount_ = static_cast<uint32_t>(entries_.size());
}

}  // namespace corvanth
