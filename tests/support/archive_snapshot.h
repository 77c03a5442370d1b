// An archive file as plain values, for crash and power-cut tests: after a
// fault the file must compare equal to the snapshot of its old or its new
// self. Placement is included, so a repack is told apart from the original.
#ifndef CORVANTH_TESTS_SUPPORT_ARCHIVE_SNAPSHOT_H_
#define CORVANTH_TESTS_SUPPORT_ARCHIVE_SNAPSHOT_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace corvanth {

struct ArchiveSnapshot {
  bool readable = false;  // the file opened as an archive; nothing else is set otherwise
  uint32_t version = 0;
  // "name position storedSize compressedSize realSize flags", in index order.
  std::vector<std::string> records;
  std::map<std::string, std::string> contents;  // as plainContents reads them
  bool operator==(const ArchiveSnapshot&) const = default;
};

// The archive file at path, read through the default Env.
ArchiveSnapshot snapshotOf(const std::string& path);

}  // namespace corvanth

#endif  // CORVANTH_TESTS_SUPPORT_ARCHIVE_SNAPSHOT_H_
