// Archive open and the plain read of every entry, over any bytes: both
// table forms and both cipher modes are reached from the seeds.
#include "archive/archive_format.h"
#include "archive/byte_source.h"
#include "harness.h"
#include "support/archive_builder.h"

namespace corvanth::fuzz {

// Any bytes must either open or fail cleanly; a failed open must leave nothing open and no
// entries. After a good open, the entry list must match the entry count, be sorted by name, and
// rebuild equal name keys from each text; every entry is then read, and names are collected.
// Problems are reported through finding, and the function returns 0 in every case.
int runArchiveRead(const uint8_t* data, size_t size) {
  MemoryByteSource source;
  source.bytes.assign(data, data + size);
  ResourceArchive archive;
  if (!archive.open(&source)) {
    if (archive.isOpen() || !archive.entries().empty()) finding("a failed open left an index");
    return 0;
  }
  const std::vector<ArchiveEntry>& entries = archive.entries();
  if (entries.size() != archive.entryCount()) finding("entry count differs from the index");
  // Names must never decrease; neighbours with equal names are accepted.
  for (size_t i = 1; i < entries.size(); ++i) {
    if (entries[i].name < entries[i - 1].name) finding("index out of order");
  }
  for (const ArchiveEntry& entry : entries) {
    EntryName copy;
    copy.assign(entry.name.text);
    if (!(copy == entry.name)) finding("a name key does not match its text");
  }
  contentsOf(&archive, source.size());
  NameSet names;
  archive.collectFileNames(&names);
  return 0;
}

// Each version gets the same archive with plain, mixed-cipher and light-cipher entries, a hole and
// a directory; after these come an empty archive and one entry built from EntryInput with the
// light cipher but without FLAG_CARRIED.
std::vector<std::string> seedArchives() {
  const std::string block(24, 'q');
  std::vector<std::string> seeds;
  for (uint32_t version : {kVersion200, kVersion100, kVersion101, kVersion103}) {
    seeds.push_back(ArchiveBuilder(version)
                        .add("a.txt", "alpha")
                        .add("B.dat", block, FLAG_CARRIED | FLAG_MIXED_CIPHER)
                        .add("c.vrm", block + "light", FLAG_CARRIED | FLAG_LIGHT_CIPHER)
                        .addHole(16)
                        .addDirectory("data")
                        .add("data\\d.txt", "in a folder")
                        .build()
                        .str());
  }
  seeds.push_back(ArchiveBuilder().build().str());
  seeds.push_back(ArchiveBuilder().add(EntryInput{"f.wyx", block, FLAG_LIGHT_CIPHER, 9, 5}).build().str());
  return seeds;
}

}  // namespace corvanth::fuzz
