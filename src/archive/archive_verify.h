// Verification of an archive against the archive index at disk speed: the
// file is read in large sequential runs in position order while two threads
// decipher and hash what was read.
#ifndef CORVANTH_ARCHIVE_ARCHIVE_VERIFY_H_
#define CORVANTH_ARCHIVE_ARCHIVE_VERIFY_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "archive/archive_index.h"
#include "archive/resource_archive.h"

namespace corvanth {

// Told how far the verification is; called on the verifying thread only.
class VerifyProgress {
 public:
  virtual ~VerifyProgress() = default;
  virtual void verified(uint64_t entriesDone, uint64_t entriesTotal, uint64_t bytesDone,
                        uint64_t bytesTotal) = 0;
};

struct VerifyFindings {
  // Index names whose entry is missing, cannot be read or differs, in index
  // order: what a repair fetches.
  std::vector<std::string> differing;
  // Names the archive holds and the index does not: what a repair removes.
  std::vector<std::string> unlisted;
  uint64_t entriesChecked = 0;
  uint64_t bytesHashed = 0;

  bool clean() const { return differing.empty() && unlisted.empty(); }
};

// Compares every entry of archive (open, its source readable) with index:
// flags, sizes and the SHA-256 of its plain content. Never fails: an entry
// that cannot be read is one that differs. progress may be null.
VerifyFindings verifyArchive(ResourceArchive* archive, const ArchiveIndex& index,
                             VerifyProgress* progress);

// The SHA-256 of an entry's plain content, as the index records it.
EntryDigest contentDigest(const uint8_t* data, size_t n);

// Receives each entry's description and its plain content (valid during
// the call); false stops the walk.
using EntryKeeper = std::function<bool(const IndexEntry& entry, const uint8_t* content)>;

// Describes the entries of an open archive as the index does and hands each
// to keep: every entry for a whole archive, file entries only (what the
// overlay merges) for a patch. False when an entry cannot be read or keep
// says stop.
bool describeEntries(ResourceArchive* archive, bool fileEntriesOnly, const EntryKeeper& keep);

}  // namespace corvanth

#endif  // CORVANTH_ARCHIVE_ARCHIVE_VERIFY_H_
