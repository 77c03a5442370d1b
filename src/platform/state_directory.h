// Where a program keeps files of its own for this user (logs) when the
// place it works in cannot take them.
#ifndef CORVANTH_PLATFORM_STATE_DIRECTORY_H_
#define CORVANTH_PLATFORM_STATE_DIRECTORY_H_

#include <string>

namespace corvanth {

// The user's state directory for this program, created when missing; empty
// when there is none. posix: $XDG_STATE_HOME/corvanth, else
// ~/.local/state/corvanth; win32: %LOCALAPPDATA%\Corvanth.
std::string userStateDirectory();

}  // namespace corvanth

#endif  // CORVANTH_PLATFORM_STATE_DIRECTORY_H_
