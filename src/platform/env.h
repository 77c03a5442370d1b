// The file services the client takes from the operating system.
//
// Everything that touches the file system goes through an Env, so that tests
// can put a recording or fault-injecting implementation in its place
// (EnvWrapper below forwards every call to another Env). Paths are relative
// to the current directory, which is the game directory.
#ifndef CORVANTH_PLATFORM_ENV_H_
#define CORVANTH_PLATFORM_ENV_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/disk_space.h"

namespace corvanth {

// Callers that gather small writes into large ones send a write of at least
// this many bytes as it is: copying it into the gathered run would cost more
// than the system call it saves.
constexpr size_t kDirectWriteBytes = 32u << 10;

// One open file with positioned reads and writes. While it is open, no other
// open of the same file through an Env succeeds ("no sharing").
class RandomFile {
 public:
  virtual ~RandomFile() = default;

  // Reads up to n bytes at offset into out. Returns the number of bytes
  // read (short only at the end of the file), or -1 on an error.
  virtual int64_t readAt(uint64_t offset, void* out, size_t n) = 0;

  // Writes n bytes at offset. Returns the number of bytes written (n unless
  // the write failed part-way), or -1 on an error. A file opened with
  // WriteMode::writeThrough has the bytes on disk when this returns.
  virtual int64_t writeAt(uint64_t offset, const void* data, size_t n) = 0;

  // Forces every earlier write onto the disk.
  virtual bool sync() = 0;

  // Asks the system to start writing the file's written bytes to disk
  // without waiting for them, so that a later sync() finds less to do. A
  // hint only: it promises nothing, and a file may ignore it.
  virtual void startWriteBehind() {}

  // The file's current size in bytes.
  virtual uint64_t size() = 0;
};

// A whole file's bytes, read-only, for as long as the object lives.
class MappedFile {
 public:
  virtual ~MappedFile() = default;
  virtual const uint8_t* data() const = 0;
  virtual uint64_t size() const = 0;
};

enum class WriteMode {
  writeThrough,  // every write reaches the disk before it returns
  buffered,      // writes reach the disk at sync() or close
};

// Every open, rename, delete and directory call that fails records its
// FailureKind for the calling thread (platform/failure.h). On Windows,
// opens, renames and deletes that another program blocks are tried again
// for a bounded time first (platform/held_file_retry.h); on POSIX a lock
// another process holds fails at once. Either way such a failure is
// FailureKind::inUse.
class Env {
 public:
  virtual ~Env() = default;

  // The real file system of this platform. Never deleted.
  static Env* defaultEnv();

  // Opens an existing file for reading only. Null when it does not exist,
  // cannot be read, or is open elsewhere.
  virtual std::unique_ptr<RandomFile> openRead(const std::string& path) = 0;

  // Opens a file for reading and writing, creating it empty when missing.
  // Null on an access or sharing failure.
  virtual std::unique_ptr<RandomFile> openReadWrite(const std::string& path,
                                                    WriteMode mode) = 0;

  // Creates a new, empty file for reading and writing (buffered). Null when
  // anything already exists at path, a symbolic link included: nothing is
  // followed, so a planted link cannot redirect the writes elsewhere.
  // POSIX: O_CREAT | O_EXCL | O_NOFOLLOW. Windows: CREATE_NEW.
  virtual std::unique_ptr<RandomFile> createNew(const std::string& path) = 0;

  virtual bool fileExists(const std::string& path) = 0;
  virtual bool fileSize(const std::string& path, uint64_t* size) = 0;
  virtual bool deleteFile(const std::string& path) = 0;
  // Moves from over to, replacing an existing file atomically (a link at to
  // is replaced, not followed). Returns once the new name is on disk (the
  // directory is synced); false when the rename or that sync failed.
  // Windows: MoveFileExW with MOVEFILE_REPLACE_EXISTING | WRITE_THROUGH.
  virtual bool renameFile(const std::string& from, const std::string& to) = 0;
  // The same rename without waiting for the directory: many renames into
  // one directory are then made durable by one syncDirectory. Until then a
  // power cut may undo the rename (never the file's synced bytes). This
  // default is renameFile: one that waits is also correct.
  virtual bool renameUnsynced(const std::string& from, const std::string& to) {
    return renameFile(from, to);
  }
  // Puts the directory's entries (renames, new files) on disk; "" for the
  // game directory. This default does nothing, for an Env whose renames
  // are durable on return.
  virtual bool syncDirectory(const std::string& directory) {
    (void)directory;
    return true;
  }
  // Creates one directory level, on disk when it returns (the parent is
  // synced); false when it exists or its parent is missing.
  virtual bool makeDirectory(const std::string& path) = 0;
  // True when no part of path, from its first directory to its last name,
  // is a symbolic link (or, on Windows, any other reparse point). Parts that
  // do not exist count as free; a part that cannot be examined does not.
  virtual bool isLinkFree(const std::string& path) = 0;
  // The read-only attribute: on POSIX, no write permission for the owner.
  virtual bool isReadOnly(const std::string& path) = 0;
  // Clears every attribute: the file becomes writable for its owner again.
  virtual bool clearAttributes(const std::string& path) = 0;
  // Puts a whole file in place crash-safely: after a crash path holds its
  // old content or the new, never a mix. Both platforms implement it with
  // replaceFileAtomically below, on themselves.
  virtual bool replaceFileContents(const std::string& path, const void* data,
                                   size_t n) = 0;
  // The bytes of an existing file, mapped into memory read-only: the pages
  // are the system's file cache, so a file of hundreds of MiB that was just
  // written is not held a second time. The file must not be cut short while
  // the mapping lives (a read beyond its end is a fault, not an error); on
  // Windows it cannot be deleted until then, and on POSIX the mapping keeps
  // the open file's lock, so no other open through an Env succeeds. Null
  // when it cannot be opened or mapped. This default reads the whole file
  // through openRead.
  virtual std::unique_ptr<MappedFile> mapReadOnly(const std::string& path);
  // Bytes still free on the file system holding directory; false when it
  // cannot be asked.
  virtual bool freeSpace(const std::string& directory, uint64_t* bytes) {
    return freeDiskSpace(directory, bytes);
  }
};

// Suffix of the temporary name that replaceFileAtomically writes first.
inline constexpr const char kReplaceSuffix[] = ".replacing";

// The one way a file is replaced: the data goes into path + kReplaceSuffix
// in the same directory (a leftover of a crashed run is deleted first, never
// followed; the file is created with Env::createNew), is synced, and is
// renamed over path (Env::renameFile, which syncs the directory). False,
// with the temporary file removed and path untouched, when a step fails.
bool replaceFileAtomically(Env* env, const std::string& path, const void* data, size_t n);
// As above, with prepare run on the new, still empty temporary file before
// any byte is written (vdt makes a secret key's file private there); false
// from it ends the replacement as a failed step does.
bool replaceFileAtomically(Env* env, const std::string& path, const void* data, size_t n,
                           const std::function<bool(const std::string& temporary)>& prepare);

// Deletes whatever is at path so that an exclusive create can follow: a
// file, or a symbolic link itself (one whose target is missing too), never
// what a link points at. Nothing there, or a name that cannot go (a
// directory), is left as it is.
void removeLeftover(Env* env, const std::string& path);

// Puts a finished temporary file, written by other means (a gzip writer),
// over target: syncs it, then renames it as above.
bool putFileInPlace(Env* env, const std::string& temporary, const std::string& target);

// Forwards every call to another Env; tests derive from it and override the
// one call they want to observe or break.
class EnvWrapper : public Env {
 public:
  explicit EnvWrapper(Env* target) : target_(target) {}
  Env* target() const { return target_; }

  std::unique_ptr<RandomFile> openRead(const std::string& path) override {
    return target_->openRead(path);
  }
  std::unique_ptr<RandomFile> openReadWrite(const std::string& path,
                                            WriteMode mode) override {
    return target_->openReadWrite(path, mode);
  }
  bool fileExists(const std::string& path) override { return target_->fileExists(path); }
  bool fileSize(const std::string& path, uint64_t* size) override {
    return target_->fileSize(path, size);
  }
  bool deleteFile(const std::string& path) override { return target_->deleteFile(path); }
  bool renameFile(const std::string& from, const std::string& to) override {
    return target_->renameFile(from, to);
  }
  bool renameUnsynced(const std::string& from, const std::string& to) override {
    return target_->renameUnsynced(from, to);
  }
  bool syncDirectory(const std::string& directory) override {
    return target_->syncDirectory(directory);
  }
  std::unique_ptr<RandomFile> createNew(const std::string& path) override {
    return target_->createNew(path);
  }
  bool makeDirectory(const std::string& path) override { return target_->makeDirectory(path); }
  bool isLinkFree(const std::string& path) override { return target_->isLinkFree(path); }
  bool isReadOnly(const std::string& path) override { return target_->isReadOnly(path); }
  bool clearAttributes(const std::string& path) override {
    return target_->clearAttributes(path);
  }
  // Runs the steps on this wrapper, so that a test double sees each of them.
  bool replaceFileContents(const std::string& path, const void* data, size_t n) override {
    return replaceFileAtomically(this, path, data, n);
  }
  bool freeSpace(const std::string& directory, uint64_t* bytes) override {
    return target_->freeSpace(directory, bytes);
  }
  std::unique_ptr<MappedFile> mapReadOnly(const std::string& path) override {
    return target_->mapReadOnly(path);
  }

 private:
  Env* target_;  // not owned
};

// Maps the separators of names that arrive from packages ('\' on the
// client's home platform) to this platform's.
std::string nativePath(const std::string& name);

}  // namespace corvanth

#endif  // CORVANTH_PLATFORM_ENV_H_
