// snapshotOf: the index and contents of an archive file, as values.
#include "support/archive_snapshot.h"

#include "archive/byte_source.h"
#include "archive/resource_archive.h"
#include "support/archive_builder.h"

namespace corvanth {

ArchiveSnapshot snapshotOf(const std::string& path) {
  ArchiveSnapshot s;
  FileByteSource source;
  ResourceArchive archive;
  // Any open failure returns the default snapshot, so all unreadable files compare equal to each
  // other and unequal to any readable one.
  if (!source.openRead(path) || !archive.open(&source)) return s;
  s.readable = true;
  s.version = archive.version();
  for (const ArchiveEntry& e : archive.entries()) {
    // The position is part of each record, so a repack that moves entries changes the snapshot
    // even when names and contents stay the same.
    s.records.push_back(std::string(e.name.text) + " " + std::to_string(e.position) + " " +
                        std::to_string(e.storedSize) + " " + std::to_string(e.compressedSize) +
                        " " + std::to_string(e.realSize) + " " + std::to_string(e.flags));
  }
  s.contents = plainContents(&archive);
  return s;
}

}  // namespace corvanth
