// Why an operation failed, as a kind that travels from where it happened to
// the one place that words it for the player and the run log. Callers pass
// the kind on; none guesses a cause from a bare false.
//
// File calls report theirs as the operating system reports errno: every
// Env call that fails records its failure for the calling thread, and
// lastFileFailure() reads it back. A call that succeeds leaves it as it was.
#ifndef CORVANTH_PLATFORM_FAILURE_H_
#define CORVANTH_PLATFORM_FAILURE_H_

#include <string>

namespace corvanth {

enum class FailureKind {
  none,
  inUse,          // another program holds the file (a sharing or lock violation
                  // that outlasted the retries, or a lock held on POSIX)
  readOnly,       // the file or its folder refuses writes (permission, attribute)
  noSpace,        // the disk or the user's quota is full
  ioError,        // any other failed read, write, sync, rename or delete
  refusedPath,    // a link on the way, or a name outside the game folder
  missing,        // the file or a folder on its way does not exist
  damaged,        // a file's own checks refused its bytes (an archive, a package)
  tooLarge,       // a file from a server over its named limit
  mismatch,       // size or hash differ from what the listing or manifest says
  noAnswer,       // the server could not be reached, or stopped answering
  serverRefused,  // the server answered with a refusal
};

struct Failure {
  FailureKind kind = FailureKind::none;
  // errno or the Windows error code for file calls; the HTTP status or the
  // FTP reply code for serverRefused; 0 when there is none.
  int code = 0;
  // For the run log: the path, expected and received hashes, the reply.
  std::string detail;

  bool failed() const { return kind != FailureKind::none; }
};

// A short English name of the kind, for log lines ("in use", "no space").
const char* failureKindName(FailureKind kind);

// The failure of the last file call of this thread that failed.
const Failure& lastFileFailure();
void setLastFileFailure(FailureKind kind, int code, std::string detail = {});
void clearLastFileFailure();

// The kind of a POSIX errno value; the Windows layer maps its own codes.
FailureKind failureKindOfErrno(int error);

}  // namespace corvanth

#endif  // CORVANTH_PLATFORM_FAILURE_H_
