// The one place that words a failure for the player: from what failed and
// the kind of failure to the catalog text, so that no caller guesses a
// cause (a file another program holds is never "damaged", a file the
// server got wrong never a connection problem).
#ifndef CORVANTH_CLIENT_FAILURE_TEXT_H_
#define CORVANTH_CLIENT_FAILURE_TEXT_H_

#include "platform/failure.h"

namespace corvanth {

// What a run was working on when it failed.
enum class FailureSubject {
  archive,      // the game data file: opened, read, saved or repacked
  patchFile,    // a patch file being obtained from a server or a local copy
  packageFile,  // a file that a package puts in place
  versionFile,  // the local version file
  webFile,      // the gate file or the patch list from the web server
};

// The catalog number of the text the player reads when subject failed with
// kind. Every such text takes the file's name as its one argument.
int failureMessage(FailureSubject subject, FailureKind kind);

}  // namespace corvanth

#endif  // CORVANTH_CLIENT_FAILURE_TEXT_H_
