// Random-access input for archives: files on disk, buffers in memory and
// files mapped into memory.
#ifndef CORVANTH_ARCHIVE_BYTE_SOURCE_H_
#define CORVANTH_ARCHIVE_BYTE_SOURCE_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/env.h"

namespace corvanth {

class ByteSource {
 public:
  virtual ~ByteSource() = default;

  // Total number of bytes.
  virtual uint32_t size() const = 0;

  // Returns a pointer to length bytes starting at offset, or null when the
  // range cannot be delivered. The bytes belong to the source: the pointer
  // is valid until the next read on this source, until its contents change,
  // or until it is destroyed. Callers copy out what they keep.
  virtual const uint8_t* read(uint32_t offset, uint32_t length) = 0;
};

// A file read through one open handle, shared with no other opener.
class FileByteSource : public ByteSource {
 public:
  explicit FileByteSource(Env* env = Env::defaultEnv());
  ~FileByteSource() override;
  FileByteSource(const FileByteSource&) = delete;
  FileByteSource& operator=(const FileByteSource&) = delete;

  // Opens an existing file for reading. False when it is missing, cannot be
  // read, is open elsewhere, or does not fit 32 bits; fileSize stays as it was.
  bool openRead(const std::string& path);
  // Closes the handle; does nothing when none is open.
  void close();
  bool isOpen() const { return handle_ != nullptr; }

  uint32_t size() const override { return fileSize_; }
  // Reads through one reused buffer; see ByteSource::read for the lifetime.
  const uint8_t* read(uint32_t offset, uint32_t length) override;

 protected:
  // Takes an opened file as this source's handle; false (and the file
  // closed) when it is null or does not fit 32 bits.
  bool adopt(std::unique_ptr<RandomFile> file);

  Env* env_;                            // not owned
  std::unique_ptr<RandomFile> handle_;  // null when closed
  uint32_t fileSize_ = 0;               // size at open, raised by writes
  std::vector<uint8_t> buffer_;         // what read() hands out
};

// A file that can also be created and written at any offset.
class WritableFile : public FileByteSource {
 public:
  explicit WritableFile(Env* env = Env::defaultEnv()) : FileByteSource(env) {}
  // Sends gathered writes; a failure here is not reported (sync first).
  ~WritableFile() override;

  // Opens for reading and writing, creating the file empty when missing.
  // With WriteMode::writeThrough every write is on disk when it returns.
  bool openReadWrite(const std::string& path, WriteMode mode = WriteMode::writeThrough);
  // Creates a new file for reading and writing, buffered; false when
  // anything, a symbolic link included, already exists at path.
  bool createNew(const std::string& path);
  // Sends gathered writes, then closes the handle.
  void close();

  // From now on, a write that begins where the one before it ended is
  // gathered in memory (up to limit bytes) and the run reaches the file as
  // one write at the latest at the next read, sync or close: many small
  // writes cost one system call. Order is kept, since a write elsewhere
  // sends the gathered run first. 0 turns gathering off.
  void gatherWrites(size_t limit);

  // Writes length bytes at offset; on success fileSize grows to cover them.
  // A short write fails and leaves fileSize unchanged. While writes are
  // gathered, a failure shows at the call that sends them instead, and
  // fileSize already counts the gathered bytes.
  bool writeAt(uint32_t offset, const void* data, uint32_t length);
  // Sends gathered writes and forces every earlier write onto the disk.
  bool sync();
  // Sends gathered writes and lets the system start putting them on disk
  // (RandomFile::startWriteBehind); sync() is still the barrier.
  void startWriteBehind();
  // Sends gathered writes first, so that reads see every write.
  const uint8_t* read(uint32_t offset, uint32_t length) override;

 private:
  // Writes the gathered run; false when that write or an earlier one failed.
  bool sendGathered();
  bool writeNow(uint32_t offset, const void* data, uint32_t length);

  size_t gatherLimit_ = 0;          // 0: every write goes out at once
  std::vector<uint8_t> gathered_;   // a run of writes not yet sent
  uint32_t gatheredOffset_ = 0;     // where gathered_ begins in the file
  bool gatherFailed_ = false;       // a gathered run failed: every sync fails
};

// A whole file held in memory. Whoever fills it appends to bytes directly.
class MemoryByteSource : public ByteSource {
 public:
  uint32_t size() const override { return static_cast<uint32_t>(bytes.size()); }
  // Points into bytes; nothing is copied.
  const uint8_t* read(uint32_t offset, uint32_t length) override;

  std::vector<uint8_t> bytes;
};

// A whole file mapped into memory read-only (Env::mapReadOnly): reads point
// into the mapping, and nothing is copied.
class MappedByteSource : public ByteSource {
 public:
  // False when the file cannot be mapped or does not fit 32 bits.
  bool open(Env* env, const std::string& path);
  bool isOpen() const { return file_ != nullptr; }

  uint32_t size() const override;
  const uint8_t* read(uint32_t offset, uint32_t length) override;

 private:
  std::unique_ptr<MappedFile> file_;  // null until open
};

}  // namespace corvanth

#endif  // CORVANTH_ARCHIVE_BYTE_SOURCE_H_
