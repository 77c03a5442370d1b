// Env on Windows: one HANDLE per file, opened with share mode 0 (no other
// open of the file succeeds while it is open), positioned reads and writes
// through OVERLAPPED offsets, FILE_FLAG_WRITE_THROUGH for write-through.
// Paths are UTF-8 and reach the system as UTF-16 (the "W" calls). Read-only
// mappings are views of a file mapping object.
//
// Opens, renames and deletes that another program blocks (a scanner, an
// indexer, a pending delete) are tried again for a bounded time
// (platform/held_file_retry.h); every failure records its kind.
#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/env.h"
#include "platform/failure.h"
#include "platform/held_file_retry.h"
#include "platform/win32/wide_path.h"

namespace corvanth {
namespace {

// ReadFile and WriteFile take at most a DWORD per call.
constexpr size_t kMaxPiece = 1u << 30;

OVERLAPPED overlappedAt(uint64_t offset) {
  OVERLAPPED at = {};
  at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return at;
}

FailureKind failureKindOfError(DWORD error);
void recordFailure(const std::string& path);

class WindowsFile final : public RandomFile {
 public:
  explicit WindowsFile(HANDLE handle) : handle_(handle) {}
  ~WindowsFile() override { ::CloseHandle(handle_); }
  WindowsFile(const WindowsFile&) = delete;
  WindowsFile& operator=(const WindowsFile&) = delete;

  int64_t readAt(uint64_t offset, void* out, size_t n) override {
    size_t done = 0;
    while (done < n) {
      DWORD want = static_cast<DWORD>(n - done < kMaxPiece ? n - done : kMaxPiece);
      DWORD got = 0;
      OVERLAPPED at = overlappedAt(offset + done);
      if (!::ReadFile(handle_, static_cast<char*>(out) + done, want, &got, &at)) {
        // Reading at or past the end is the end of the file, not an error.
        if (::GetLastError() == ERROR_HANDLE_EOF) break;
        recordFailure(std::string());
        return -1;
      }
      if (got == 0) break;
      done += got;
    }
    return static_cast<int64_t>(done);
  }

  int64_t writeAt(uint64_t offset, const void* data, size_t n) override {
    size_t done = 0;
    while (done < n) {
      DWORD want = static_cast<DWORD>(n - done < kMaxPiece ? n - done : kMaxPiece);
      DWORD put = 0;
      OVERLAPPED at = overlappedAt(offset + done);
      if (!::WriteFile(handle_, static_cast<const char*>(data) + done, want, &put, &at)) {
        recordFailure(std::string());
        return done == 0 ? -1 : static_cast<int64_t>(done);
      }
      if (put == 0) break;
      done += put;
    }
    return static_cast<int64_t>(done);
  }

  bool sync() override {
    if (::FlushFileBuffers(handle_) != 0) return true;
    recordFailure(std::string());
    return false;
  }

  uint64_t size() override {
    LARGE_INTEGER size;
    if (!::GetFileSizeEx(handle_, &size)) return 0;
    return static_cast<uint64_t>(size.QuadPart);
  }

 private:
  HANDLE handle_;  // owned
};

FailureKind failureKindOfError(DWORD error) {
  switch (error) {
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_USER_MAPPED_FILE: return FailureKind::inUse;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT: return FailureKind::readOnly;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return FailureKind::noSpace;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE: return FailureKind::missing;
    case ERROR_CANT_ACCESS_FILE:
    case ERROR_CANT_RESOLVE_FILENAME:
    case ERROR_INVALID_NAME: return FailureKind::refusedPath;
    default: return FailureKind::ioError;
  }
}

// Records the failure of the last call on path, as GetLastError gives it.
void recordFailure(const std::string& path) {
  const DWORD error = ::GetLastError();
  setLastFileFailure(failureKindOfError(error), static_cast<int>(error), path);
}

// True when path exists and refuses writes for a reason of its own (the
// read-only attribute, or a directory), not because another program holds it.
bool refusesWritesItself(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesW(widePath(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) != 0;
}

// Runs attempt (a file call that returns false with GetLastError set) until
// it succeeds, fails for a cause other than another program's hold, or the
// wait for the hold is spent; then false with the failure recorded (inUse
// for a hold that outlasted the wait). path and other name what the call
// works on (other may be empty).
template <typename Attempt>
bool tryPastHolds(const std::string& path, const std::string& other, Attempt attempt) {
  int waited = 0;
  for (int retry = 0;; ++retry) {
    if (attempt()) return true;
    const DWORD error = ::GetLastError();
    bool held = error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
    // What a scanner or a pending delete gives, and a read-only file too:
    // only the first is worth the wait.
    if (error == ERROR_ACCESS_DENIED) {
      held = !refusesWritesItself(path) && (other.empty() || !refusesWritesItself(other));
    }
    if (!held) {
      setLastFileFailure(failureKindOfError(error), static_cast<int>(error), path);
      return false;
    }
    const int pause = heldFilePause(retry, waited);
    if (pause == 0) {
      setLastFileFailure(FailureKind::inUse, static_cast<int>(error), path);
      return false;
    }
    ::Sleep(static_cast<DWORD>(pause));
    waited += pause;
  }
}

// Opens path with no sharing; INVALID_HANDLE_VALUE, with the failure
// recorded, when it fails.
HANDLE openHandle(const std::string& path, DWORD access, DWORD disposition, DWORD flags) {
  const std::wstring wide = widePath(path);
  HANDLE handle = INVALID_HANDLE_VALUE;
  tryPastHolds(path, std::string(), [&] {
    handle = ::CreateFileW(wide.c_str(), access, 0, nullptr, disposition,
                           FILE_ATTRIBUTE_NORMAL | flags, nullptr);
    return handle != INVALID_HANDLE_VALUE;
  });
  return handle;
}

// Opens path with no sharing; null when it fails or names a directory.
std::unique_ptr<RandomFile> openFile(const std::string& path, DWORD access,
                                     DWORD disposition, DWORD flags) {
  HANDLE handle = openHandle(path, access, disposition, flags);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  return std::make_unique<WindowsFile>(handle);
}

bool getAttributes(const std::string& path, WIN32_FILE_ATTRIBUTE_DATA* data) {
  if (::GetFileAttributesExW(widePath(path).c_str(), GetFileExInfoStandard, data) != 0) {
    return true;
  }
  recordFailure(path);
  return false;
}

DWORD attributesOf(const std::string& path) {
  return ::GetFileAttributesW(widePath(path).c_str());
}

class WindowsMappedFile final : public MappedFile {
 public:
  WindowsMappedFile(const void* view, uint64_t size) : view_(view), size_(size) {}
  ~WindowsMappedFile() override {
    if (view_ != nullptr) ::UnmapViewOfFile(view_);
  }
  const uint8_t* data() const override { return static_cast<const uint8_t*>(view_); }
  uint64_t size() const override { return size_; }

 private:
  const void* view_;  // null for an empty file, which cannot be mapped
  uint64_t size_;
};

class WindowsEnv final : public Env {
 public:
  std::unique_ptr<MappedFile> mapReadOnly(const std::string& path) override {
    HANDLE file = openHandle(path, GENERIC_READ, OPEN_EXISTING, 0);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    LARGE_INTEGER size = {};
    const void* view = nullptr;
    bool ok = ::GetFileSizeEx(file, &size) != 0 &&
              static_cast<uint64_t>(size.QuadPart) <= SIZE_MAX;
    if (ok && size.QuadPart != 0) {
      // The view keeps the mapping object, and with it the file, alive
      // after both handles are closed.
      HANDLE mapping = ::CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
      ok = mapping != nullptr;
      if (ok) {
        view = ::MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
        ok = view != nullptr;
        ::CloseHandle(mapping);
      }
    }
    if (!ok) recordFailure(path);
    ::CloseHandle(file);
    if (!ok) return nullptr;
    return std::make_unique<WindowsMappedFile>(view, static_cast<uint64_t>(size.QuadPart));
  }

  std::unique_ptr<RandomFile> openRead(const std::string& path) override {
    return openFile(path, GENERIC_READ, OPEN_EXISTING, 0);
  }

  std::unique_ptr<RandomFile> openReadWrite(const std::string& path,
                                            WriteMode mode) override {
    DWORD flags = mode == WriteMode::writeThrough ? FILE_FLAG_WRITE_THROUGH : 0;
    return openFile(path, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS, flags);
  }

  std::unique_ptr<RandomFile> createNew(const std::string& path) override {
    // CREATE_NEW fails on any existing name, a link included.
    return openFile(path, GENERIC_READ | GENERIC_WRITE, CREATE_NEW, 0);
  }

  bool fileExists(const std::string& path) override {
    return attributesOf(path) != INVALID_FILE_ATTRIBUTES;
  }

  bool fileSize(const std::string& path, uint64_t* size) override {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!getAttributes(path, &data)) return false;
    *size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    return true;
  }

  bool deleteFile(const std::string& path) override {
    const std::wstring wide = widePath(path);
    return tryPastHolds(path, std::string(), [&] { return ::DeleteFileW(wide.c_str()) != 0; });
  }

  bool renameFile(const std::string& from, const std::string& to) override {
    const std::wstring wideFrom = widePath(from);
    const std::wstring wideTo = widePath(to);
    // WRITE_THROUGH: the move is on disk when the call returns, as the
    // directory sync after a rename gives on POSIX. A hold on either name
    // blocks it; the failure names the one that stays.
    return tryPastHolds(to, from, [&] {
      return ::MoveFileExW(wideFrom.c_str(), wideTo.c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    });
  }

  bool makeDirectory(const std::string& path) override {
    if (::CreateDirectoryW(widePath(path).c_str(), nullptr) != 0) return true;
    recordFailure(path);
    return false;
  }

  bool isLinkFree(const std::string& path) override {
    // Each prefix ending before a separator, and the whole path, is one part.
    for (size_t end = path.find_first_of("/\\", 1);; end = path.find_first_of("/\\", end + 1)) {
      std::string part = path.substr(0, end);
      DWORD attributes = attributesOf(part);
      if (attributes == INVALID_FILE_ATTRIBUTES) {
        DWORD error = ::GetLastError();
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
          recordFailure(part);
          return false;
        }
      } else if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        setLastFileFailure(FailureKind::refusedPath, 0, part);
        return false;
      }
      if (end == std::string::npos) return true;
    }
  }

  bool isReadOnly(const std::string& path) override {
    DWORD attributes = attributesOf(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  }

  bool clearAttributes(const std::string& path) override {
    if (::SetFileAttributesW(widePath(path).c_str(), FILE_ATTRIBUTE_NORMAL) != 0) return true;
    recordFailure(path);
    return false;
  }

  bool replaceFileContents(const std::string& path, const void* data, size_t n) override {
    return replaceFileAtomically(this, path, data, n);
  }
};

}  // namespace

Env* Env::defaultEnv() {
  static WindowsEnv* env = new WindowsEnv;
  return env;
}

std::string nativePath(const std::string& name) {
  std::string path = name;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

}  // namespace corvanth
