// The table from (subject, kind) to the player's text.
#include "client/failure_text.h"

namespace corvanth {

namespace {

// Another program holds the file: it names the file and says to wait or
// close that program, whatever the file is.
constexpr int kInUseMessage = 90;
// The version file took no new number.
constexpr int kVersionUnwrittenMessage = 91;

}  // namespace

int failureMessage(FailureSubject subject, FailureKind kind) {
  if (kind == FailureKind::inUse) return kInUseMessage;
  switch (subject) {
    case FailureSubject::archive:
      switch (kind) {
        case FailureKind::missing: return 38;
        case FailureKind::damaged: return 39;
        default: return 44;
      }
    case FailureSubject::patchFile:
      // The server has a file other than the one published: no connection
      // problem, and trying again helps only once the operator has fixed it.
      return kind == FailureKind::mismatch ? 120 : 42;
    case FailureSubject::packageFile:
      return 43;
    case FailureSubject::versionFile:
      return kVersionUnwrittenMessage;
  }
  return 44;
}

}  // namespace corvanth
