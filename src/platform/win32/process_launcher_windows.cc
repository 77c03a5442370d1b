// Game launch on Windows: CreateProcessA of the command line as it stands.
// The system searches the program's directory, the current directory and
// then PATH, and the C runtime of the game splits the line itself.
#include <windows.h>

#include <string>
#include <vector>

#include "platform/process_launcher.h"

namespace corvanth {

bool launchProcess(const std::string& commandLine) {
  if (splitCommandLine(commandLine).empty()) return false;
  // CreateProcessA may write into the command line, so it gets a copy.
  std::vector<char> line(commandLine.begin(), commandLine.end());
  line.push_back('\0');
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOWNORMAL;
  PROCESS_INFORMATION process = {};
  if (!::CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
    return false;
  }
  // The client does not wait for the game; it only lets go of it.
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  return true;
}

}  // namespace corvanth
