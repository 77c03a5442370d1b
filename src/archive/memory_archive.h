// A patch archive held whole in memory: an archive that owns its source,
// either bytes it was handed or a file mapped into memory.
#ifndef CORVANTH_ARCHIVE_MEMORY_ARCHIVE_H_
#define CORVANTH_ARCHIVE_MEMORY_ARCHIVE_H_

#include <cstdint>
#include <span>
#include <string>

#include "archive/byte_source.h"
#include "archive/resource_archive.h"
#include "platform/env.h"

namespace corvanth {

class MemoryArchive : public ResourceArchive {
 public:
  // The bytes of the archive file; appended to as they arrive.
  MemoryByteSource& memory() { return memory_; }
  // Opens the archive on its own bytes once they are complete.
  bool openOwnBytes() { return open(&memory_); }
  // Opens the archive on the file at path, mapped read-only: a patch staged
  // on disk is not held in memory a second time. The file stays mapped (on
  // Windows: cannot be deleted) until this archive is destroyed.
  bool openMappedFile(Env* env, const std::string& path) {
    return mapped_.open(env, path) && open(&mapped_);
  }

  // The archive file's bytes, whichever way they are held.
  std::span<const uint8_t> bytes() {
    if (!mapped_.isOpen()) return memory_.bytes;
    return {mapped_.read(0, mapped_.size()), mapped_.size()};
  }

 private:
  MemoryByteSource memory_;
  MappedByteSource mapped_;
};

}  // namespace corvanth

#endif  // CORVANTH_ARCHIVE_MEMORY_ARCHIVE_H_
