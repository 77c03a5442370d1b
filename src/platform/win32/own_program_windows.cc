// The running program's file on Windows: GetModuleFileNameW, compared by
// volume serial number and file index.
#include <windows.h>

#include <string>

#include "platform/own_program.h"
#include "platform/win32/utf16_text.h"
#include "platform/win32/wide_path.h"

namespace corvanth {
namespace {

// Volume and index of the file at path; false when it cannot be opened.
// No access is asked for, so the running image, which no one may open for
// reading or writing without sharing, can be examined too.
bool identityOf(const std::wstring& path, BY_HANDLE_FILE_INFORMATION* info) {
  HANDLE handle = ::CreateFileW(path.c_str(), 0,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const bool ok = ::GetFileInformationByHandle(handle, info) != 0;
  ::CloseHandle(handle);
  return ok;
}

std::wstring ownProgramWidePath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return std::wstring();
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    if (path.size() >= 32768) return std::wstring();
    path.resize(path.size() * 2);
  }
}

}  // namespace

std::string ownProgramPath() { return fromUtf16(ownProgramWidePath()); }

bool isOwnProgramFile(const std::string& path) {
  const std::wstring own = ownProgramWidePath();
  BY_HANDLE_FILE_INFORMATION ownInfo;
  BY_HANDLE_FILE_INFORMATION otherInfo;
  if (own.empty() || !identityOf(own, &ownInfo) || !identityOf(widePath(path), &otherInfo)) {
    return false;
  }
  return ownInfo.dwVolumeSerialNumber == otherInfo.dwVolumeSerialNumber &&
         ownInfo.nFileIndexHigh == otherInfo.nFileIndexHigh &&
         ownInfo.nFileIndexLow == otherInfo.nFileIndexLow;
}

// The running image cannot be replaced or deleted, but it can be renamed.
// Between this move and the rename of the new file the name is empty for
// the moment of one more rename; both are written through to the disk.
bool makeWayForNewProgram(Env* env, const std::string& path, bool* moved) {
  *moved = false;
  if (!isOwnProgramFile(path)) return true;
  if (!env->renameFile(path, path + kMovedAsideSuffix)) return false;
  *moved = true;
  return true;
}

}  // namespace corvanth
