// The archive index: what every entry of the current game archive must be
// (name, flags, sizes, SHA-256 of its content), published beside the patches
// so that a client can verify its archive and fetch back only what differs.
//
// Entries are described in the form a save writes them: plain content, the
// stored size equal to the content size, flags reduced to FLAG_CARRIED. A
// release archive's enciphered entries and their repacked or patched plain
// twins thus have one description.
//
// File layout (little-endian, archive/coding.h):
//   magic[12] "corvanth-idx" format(4) entryCount(4)
//   entryCount records in EntryName order, each
//     nameLength(1) name(nameLength) flags(1) contentSize(4) realSize(4) sha256(32)
#ifndef CORVANTH_ARCHIVE_ARCHIVE_INDEX_H_
#define CORVANTH_ARCHIVE_ARCHIVE_INDEX_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "archive/resource_archive.h"

namespace corvanth {

constexpr char kIndexMagic[] = "corvanth-idx";  // 12 bytes, no zero in the file
constexpr uint32_t kIndexMagicSize = 12;
constexpr uint32_t kIndexFormat = 1;
constexpr uint32_t kIndexHeaderSize = kIndexMagicSize + 4 + 4;
constexpr uint32_t kIndexRecordFieldsSize = 1 + 4 + 4 + 32;
constexpr uint32_t kIndexMinRecordSize = 1 + 1 + kIndexRecordFieldsSize;  // a name of one byte

// Beside the patch list on the web server (and on every mirror): the index
// and the directory of the entry store.
constexpr char kArchiveIndexName[] = "sdata_index.bin";
constexpr char kEntryStoreDirectory[] = "entries";

using EntryDigest = std::array<uint8_t, 32>;

struct IndexEntry {
  EntryName name;             // lower-case, as the archive's index holds it
  uint8_t flags = 0;          // FLAG_CARRIED or 0
  uint32_t contentSize = 0;   // the entry's compressedSize, its bytes in the store
  uint32_t realSize = 0;      // carried unchanged
  EntryDigest sha256{};       // of the contentSize plain bytes
};

class ArchiveIndex {
 public:
  // Reads an index file; false, with the reason, for anything but a
  // well-formed index: bounds are checked before every read, names must be
  // 1 to 251 bytes without upper-case letters or zeros, in strictly
  // increasing EntryName order, and nothing may follow the last record.
  bool parse(const uint8_t* data, size_t size, std::string* why);
  std::string serialize() const;

  // The entry of key, or null.
  const IndexEntry* find(const EntryName& key) const;
  // Inserts every entry of added, replacing an entry of the same name (the
  // later of two in added wins); one sort, however many are added.
  void putAll(const std::vector<IndexEntry>& added);
  // Total content bytes of every entry.
  uint64_t contentBytes() const;

  std::vector<IndexEntry> entries;  // in EntryName order
};

// Where the store keeps content of digest, relative to the store directory:
// "ab/<64 lower-case hex digits>", split by the first two digits so that no
// directory holds more than a few thousand files.
std::string entryStorePath(const EntryDigest& digest);

// 64 lower-case hex digits.
std::string digestHex(const EntryDigest& digest);

}  // namespace corvanth

#endif  // CORVANTH_ARCHIVE_ARCHIVE_INDEX_H_
