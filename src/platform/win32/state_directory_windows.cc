// The user's local application data directory, as Windows programs keep
// their own files.
#include <windows.h>

#include <cstdlib>

#include "platform/state_directory.h"

namespace corvanth {

std::string userStateDirectory() {
  const char* base = std::getenv("LOCALAPPDATA");
  if (base == nullptr || *base == '\0') return std::string();
  std::string directory = std::string(base) + "\\Corvanth";
  if (!::CreateDirectoryA(directory.c_str(), nullptr) &&
      ::GetLastError() != ERROR_ALREADY_EXISTS) {
    return std::string();
  }
  return directory;
}

}  // namespace corvanth
