// The file the running program was started from. Windows lets no one
// replace or delete it while the program runs, but lets it be renamed: a new
// client takes its name once the running one has moved aside.
#ifndef CORVANTH_PLATFORM_OWN_PROGRAM_H_
#define CORVANTH_PLATFORM_OWN_PROGRAM_H_

#include <string>

#include "platform/env.h"

namespace corvanth {

// Suffix of the name the running program's file moves to when a new file
// takes its place; the next start removes it.
inline constexpr const char kMovedAsideSuffix[] = ".old";

// The full path of the running program's file; empty when the system does
// not say.
std::string ownProgramPath();

// True when path names the running program's file (the same file, however
// the path is spelled); false when either cannot be examined.
bool isOwnProgramFile(const std::string& path);

// Makes way for a new file at path (renamed there next): when path is the
// running program's file and the system keeps a running program's file
// from being replaced (Windows), moves it to path + kMovedAsideSuffix,
// replacing an older one, and sets *moved. Elsewhere the ordinary rename
// replaces it and nothing moves. False, nothing moved, when the move fails.
bool makeWayForNewProgram(Env* env, const std::string& path, bool* moved);

// Puts back what makeWayForNewProgram moved, when the new file did not
// take its place.
bool restoreMovedProgram(Env* env, const std::string& path);

// At start-up: removes the file an earlier run moved aside from this
// program's name. One that still runs (an old client ending) stays for a
// later start.
void removeMovedAsideProgram(Env* env);

}  // namespace corvanth

#endif  // CORVANTH_PLATFORM_OWN_PROGRAM_H_
