// Entries handed over one by one, in plain form and held in memory: what a
// repair fetched, overlaid on the main archive like a patch archive.
#ifndef CORVANTH_ARCHIVE_SUPPLIED_ARCHIVE_H_
#define CORVANTH_ARCHIVE_SUPPLIED_ARCHIVE_H_

#include <cstdint>

#include "archive/archive_index.h"
#include "archive/byte_source.h"
#include "archive/resource_archive.h"

namespace corvanth {

class SuppliedArchive : public ResourceArchive {
 public:
  SuppliedArchive();

  // Adds the entry described by entry with its content.
  // REQUIRES: content holds entry.contentSize bytes; the name is new here.
  void add(const IndexEntry& entry, const uint8_t* content);
  // Orders the entries for lookups; call after the last add.
  void seal();
  // Content bytes held.
  uint64_t contentBytes() const { return memory_.bytes.size() - kHeaderBytes; }

 private:
  // Positions count from the end of an archive header, so the memory starts
  // with that many unused bytes.
  static constexpr uint32_t kHeaderBytes = 46;
  MemoryByteSource memory_;
};

}  // namespace corvanth

#endif  // CORVANTH_ARCHIVE_SUPPLIED_ARCHIVE_H_
