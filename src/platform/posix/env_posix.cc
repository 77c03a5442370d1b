// Env on POSIX: pread/pwrite on one descriptor, an exclusive flock for
// "no sharing", O_DSYNC for write-through, directory syncs after renames,
// mmap for read-only mappings.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "platform/env.h"
#include "platform/failure.h"

namespace corvanth {
namespace {

// Records errno as the calling thread's last file failure, for the one
// place that words it; returns false for the caller to pass on.
bool failed(const std::string& path, int error = errno) {
  setLastFileFailure(failureKindOfErrno(error), error, path);
  return false;
}

class PosixFile final : public RandomFile {
 public:
  PosixFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~PosixFile() override { ::close(fd_); }  // also drops the flock

  int64_t readAt(uint64_t offset, void* out, size_t n) override {
    size_t done = 0;
    while (done < n) {
      ssize_t r = ::pread(fd_, static_cast<char*>(out) + done, n - done,
                          static_cast<off_t>(offset + done));
      if (r < 0) {
        if (errno == EINTR) continue;
        failed(path_);
        return -1;
      }
      if (r == 0) break;
      done += static_cast<size_t>(r);
    }
    return static_cast<int64_t>(done);
  }

  int64_t writeAt(uint64_t offset, const void* data, size_t n) override {
    size_t done = 0;
    while (done < n) {
      ssize_t w = ::pwrite(fd_, static_cast<const char*>(data) + done, n - done,
                           static_cast<off_t>(offset + done));
      if (w < 0) {
        if (errno == EINTR) continue;
        failed(path_);
        return done == 0 ? -1 : static_cast<int64_t>(done);
      }
      if (w == 0) break;
      done += static_cast<size_t>(w);
    }
    return static_cast<int64_t>(done);
  }

  bool sync() override { return ::fdatasync(fd_) == 0 || failed(path_); }

  // Starts writeback of the dirty pages and returns; fdatasync still
  // waits for them (and for the metadata) at the barrier.
  void startWriteBehind() override { ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE); }

  uint64_t size() override {
    struct stat st;
    if (::fstat(fd_, &st) != 0) return 0;
    return static_cast<uint64_t>(st.st_size);
  }

 private:
  int fd_;
  std::string path_;  // for the failures it records
};

// Opens path and takes the exclusive lock without waiting; -1 when either
// fails. A lock another process holds records FailureKind::inUse.
int openExclusive(const std::string& path, int flags) {
  int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
  if (fd < 0) {
    failed(path);
    return -1;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || (S_ISDIR(st.st_mode) && (errno = EISDIR) != 0) ||
      ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    failed(path, S_ISDIR(st.st_mode) ? EISDIR : errno);  // EWOULDBLOCK: a lock another holds
    ::close(fd);
    return -1;
  }
  return fd;
}

class PosixMappedFile final : public MappedFile {
 public:
  PosixMappedFile(void* data, size_t size) : data_(data), size_(size) {}
  ~PosixMappedFile() override {
    if (size_ != 0) ::munmap(data_, size_);
  }
  const uint8_t* data() const override { return static_cast<const uint8_t*>(data_); }
  uint64_t size() const override { return size_; }

 private:
  void* data_;  // null for an empty file, which cannot be mapped
  size_t size_;
};

class PosixEnv final : public Env {
 public:
  std::unique_ptr<MappedFile> mapReadOnly(const std::string& path) override {
    // The mapping keeps the open file, and with it the lock, after the
    // descriptor is closed: the file stays unshared until it is unmapped.
    int fd = openExclusive(path, O_RDONLY);
    if (fd < 0) return nullptr;
    struct stat st;
    void* data = nullptr;
    bool ok = ::fstat(fd, &st) == 0 && static_cast<uint64_t>(st.st_size) <= SIZE_MAX;
    const size_t size = ok ? static_cast<size_t>(st.st_size) : 0;
    if (ok && size != 0) {
      data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
      ok = data != MAP_FAILED || failed(path);
    }
    ::close(fd);
    if (!ok) return nullptr;
    return std::make_unique<PosixMappedFile>(data, size);
  }

  std::unique_ptr<RandomFile> openRead(const std::string& path) override {
    int fd = openExclusive(path, O_RDONLY);
    if (fd < 0) return nullptr;
    return std::make_unique<PosixFile>(fd, path);
  }

  std::unique_ptr<RandomFile> openReadWrite(const std::string& path,
                                            WriteMode mode) override {
    int flags = O_RDWR | O_CREAT;
    if (mode == WriteMode::writeThrough) flags |= O_DSYNC;
    int fd = openExclusive(path, flags);
    if (fd < 0) return nullptr;
    return std::make_unique<PosixFile>(fd, path);
  }

  std::unique_ptr<RandomFile> createNew(const std::string& path) override {
    // O_EXCL fails on any existing name, a dangling link included.
    int fd = openExclusive(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW);
    if (fd < 0) return nullptr;
    return std::make_unique<PosixFile>(fd, path);
  }

  bool fileExists(const std::string& path) override {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
  }

  bool fileSize(const std::string& path, uint64_t* size) override {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return failed(path);
    *size = static_cast<uint64_t>(st.st_size);
    return true;
  }

  bool deleteFile(const std::string& path) override {
    return ::unlink(path.c_str()) == 0 || failed(path);
  }

  bool renameFile(const std::string& from, const std::string& to) override {
    if (::rename(from.c_str(), to.c_str()) != 0) return failed(to);
    return syncDirectoryOf(to);
  }

  bool renameUnsynced(const std::string& from, const std::string& to) override {
    return ::rename(from.c_str(), to.c_str()) == 0 || failed(to);
  }

  bool syncDirectory(const std::string& directory) override {
    const std::string dir = directory.empty() ? "." : directory;
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return failed(dir);
    const bool ok = ::fsync(fd) == 0 || failed(dir);
    ::close(fd);
    return ok;
  }

  bool makeDirectory(const std::string& path) override {
    if (::mkdir(path.c_str(), 0755) != 0) return failed(path);
    return syncDirectoryOf(path);
  }

  bool isLinkFree(const std::string& path) override {
    // Each prefix ending before a '/', and the whole path, is one part.
    for (size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
      std::string part = path.substr(0, end);
      struct stat st;
      if (::lstat(part.c_str(), &st) != 0) {
        if (errno != ENOENT) return false;
      } else if (S_ISLNK(st.st_mode)) {
        return false;
      }
      if (end == std::string::npos) return true;
    }
  }

  bool isReadOnly(const std::string& path) override {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && (st.st_mode & S_IWUSR) == 0;
  }

  bool clearAttributes(const std::string& path) override {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return failed(path);
    return ::chmod(path.c_str(), (st.st_mode & 07777) | S_IWUSR) == 0 || failed(path);
  }

  bool replaceFileContents(const std::string& path, const void* data, size_t n) override {
    return replaceFileAtomically(this, path, data, n);
  }

 private:
  // A rename or a new directory is durable only once the directory entry
  // that names it is on disk.
  bool syncDirectoryOf(const std::string& path) {
    std::string::size_type slash = path.rfind('/');
    return syncDirectory(slash == std::string::npos ? "." : path.substr(0, slash + 1));
  }
};

}  // namespace

Env* Env::defaultEnv() {
  static PosixEnv* env = new PosixEnv;
  return env;
}

std::string nativePath(const std::string& name) {
  std::string path = name;
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return path;
}

}  // namespace corvanth
