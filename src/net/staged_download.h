// A download's bytes on disk while they arrive, so that a transfer that
// breaks off continues where it stopped, in this run or the next.
//
// The bytes go to ".corvanth-HASH.part" in the game directory, HASH being
// 16 hex digits of a hash of the file's name, so any name the server lists
// (up to the file-name limit) can be staged. A sidecar ".corvanth-HASH.size"
// holds the complete size, how many staged bytes are synced, the validator
// the server gave for the file (its ETag, Last-Modified or MDTM) and the
// name. Only synced bytes count as staged for a later attempt: a power cut
// may drop or zero what was written after them. A later attempt continues
// them only when the size is the same, and proves the continuation itself
// (FileFetch compares an overlap and the validator).
#ifndef CORVANTH_NET_STAGED_DOWNLOAD_H_
#define CORVANTH_NET_STAGED_DOWNLOAD_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/env.h"

namespace corvanth {

class StagedDownload {
 public:
  StagedDownload(Env* env, std::string name);
  ~StagedDownload() { close(); }
  StagedDownload(const StagedDownload&) = delete;
  StagedDownload& operator=(const StagedDownload&) = delete;

  static std::string partPathOf(const std::string& name);
  static std::string sizePathOf(const std::string& name);
  // Deletes the staged bytes and the sidecar of name, when there are any.
  static void discard(Env* env, const std::string& name);
  // Deletes a part file without its sidecar or a sidecar without its part
  // file (what a crash between a commit's two steps leaves); a staging with
  // both stays for its next attempt.
  static void sweepLeftover(Env* env, const std::string& name);

  // The synced staged byte count, the complete size and the validator an
  // earlier attempt left for this name; false when nothing usable is staged.
  bool peek(uint64_t* staged, uint64_t* total, std::string* validator = nullptr);
  // Opens the staging for a file of total bytes: staged bytes of the same
  // name and size are kept (up to total), anything else starts empty.
  bool open(uint64_t total);
  // Drops the staged bytes and starts empty for a file of total bytes.
  bool restart(uint64_t total);
  // What the server said identifies this version of the file ("" for
  // nothing); recorded with the staged bytes for a later attempt to compare.
  const std::string& validator() const { return validator_; }
  void setValidator(std::string validator) { validator_ = std::move(validator); }
  // While on (the default), the system is asked to start writing the
  // staged bytes to disk as they arrive, so that commitTo's sync finds
  // little left. Off for a download that is only kept, never synced.
  void setWriteBehind(bool on) { writeBehind_ = on; }
  bool isOpen() const { return file_ != nullptr; }
  uint64_t staged() const { return staged_; }
  uint64_t total() const { return total_; }

  // Appends bytes after the staged ones; false when the write fails.
  // Small pieces are batched into large writes, which reach the file at the
  // latest at read, keep, commitTo or close.
  bool append(const void* data, size_t n);
  // Reads staged bytes back (the prefix an earlier attempt left).
  bool read(uint64_t offset, void* out, size_t n);
  // Syncs the complete file and keeps it under its staging name, recorded
  // as staged for a later run.
  bool keep();
  // Syncs the complete file and renames it over target; the sidecar goes.
  bool commitTo(const std::string& target);
  // Closes the file; the staged bytes stay for a later attempt, synced and
  // recorded first (what cannot be synced is not recorded).
  void close();

 private:
  bool create(uint64_t total);
  // Writes the batched bytes; on failure staged() drops back to what the
  // file holds.
  bool flush();
  // Asks the disk to start on what was written, every kWriteBehindStep.
  void writeBehind();
  // Syncs the file and records staged() as its reusable length.
  bool syncAndRecord();
  bool writeSidecar(uint64_t synced);

  Env* env_;  // not owned
  std::string name_;
  std::string part_;
  std::string sizeFile_;
  std::unique_ptr<RandomFile> file_;
  std::vector<uint8_t> batch_;  // the last staged bytes, not yet written
  uint64_t staged_ = 0;         // bytes in the file and in batch_
  bool writeBehind_ = true;
  uint64_t behind_ = 0;  // staged_ when the disk was last asked to start
  uint64_t total_ = 0;
  uint64_t recorded_ = 0;  // the synced length the sidecar holds
  std::string validator_;
};

}  // namespace corvanth

#endif  // CORVANTH_NET_STAGED_DOWNLOAD_H_
