// Env on Windows: one HANDLE per file, opened with share mode 0 (no other
// open of the file succeeds while it is open), positioned reads and writes
// through OVERLAPPED offsets, FILE_FLAG_WRITE_THROUGH for write-through.
// Paths are 8-bit in the system code page (the "A" calls). Read-only
// mappings are views of a file mapping object.
#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/env.h"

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
        return done == 0 ? -1 : static_cast<int64_t>(done);
      }
      if (put == 0) break;
      done += put;
    }
    return static_cast<int64_t>(done);
  }

  bool sync() override { return ::FlushFileBuffers(handle_) != 0; }

  uint64_t size() override {
    LARGE_INTEGER size;
    if (!::GetFileSizeEx(handle_, &size)) return 0;
    return static_cast<uint64_t>(size.QuadPart);
  }

 private:
  HANDLE handle_;  // owned
};

// Opens path with no sharing; null when it fails or names a directory.
std::unique_ptr<RandomFile> openFile(const std::string& path, DWORD access,
                                     DWORD disposition, DWORD flags) {
  HANDLE handle = ::CreateFileA(path.c_str(), access, 0, nullptr, disposition,
                                FILE_ATTRIBUTE_NORMAL | flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  return std::make_unique<WindowsFile>(handle);
}

bool getAttributes(const std::string& path, WIN32_FILE_ATTRIBUTE_DATA* data) {
  return ::GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, data) != 0;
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
    HANDLE file = ::CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    LARGE_INTEGER size = {};
    const void* view = nullptr;
    bool ok = ::GetFileSizeEx(file, &size) != 0 &&
              static_cast<uint64_t>(size.QuadPart) <= SIZE_MAX;
    if (ok && size.QuadPart != 0) {
      // The view keeps the mapping object, and with it the file, alive
      // after both handles are closed.
      HANDLE mapping = ::CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
      ok = mapping != nullptr;
      if (ok) {
        view = ::MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
        ok = view != nullptr;
        ::CloseHandle(mapping);
      }
    }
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
    return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
  }

  bool fileSize(const std::string& path, uint64_t* size) override {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!getAttributes(path, &data)) return false;
    *size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    return true;
  }

  bool deleteFile(const std::string& path) override { return ::DeleteFileA(path.c_str()) != 0; }

  bool renameFile(const std::string& from, const std::string& to) override {
    // WRITE_THROUGH: the move is on disk when the call returns, as the
    // directory sync after a rename gives on POSIX.
    return ::MoveFileExA(from.c_str(), to.c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
  }

  bool makeDirectory(const std::string& path) override {
    return ::CreateDirectoryA(path.c_str(), nullptr) != 0;
  }

  bool isLinkFree(const std::string& path) override {
    // Each prefix ending before a separator, and the whole path, is one part.
    for (size_t end = path.find_first_of("/\\", 1);; end = path.find_first_of("/\\", end + 1)) {
      std::string part = path.substr(0, end);
      DWORD attributes = ::GetFileAttributesA(part.c_str());
      if (attributes == INVALID_FILE_ATTRIBUTES) {
        DWORD error = ::GetLastError();
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) return false;
      } else if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return false;
      }
      if (end == std::string::npos) return true;
    }
  }

  bool isReadOnly(const std::string& path) override {
    DWORD attributes = ::GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  }

  bool clearAttributes(const std::string& path) override {
    return ::SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL) != 0;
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
