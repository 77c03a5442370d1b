// The per-thread record of the last failed file call, and the kind names.
#include "platform/failure.h"

#include <cerrno>
#include <utility>

namespace corvanth {
namespace {

// One record per thread, so a failure recorded on one thread is never seen by another; the
// reference lastFileFailure returns names the calling thread's own copy.
thread_local Failure lastFailure;

}  // namespace

const char* failureKindName(FailureKind kind) {
  switch (kind) {
    case FailureKind::none: return "no failure";
    case FailureKind::inUse: return "in use by another program";
    case FailureKind::readOnly: return "write access refused";
    case FailureKind::noSpace: return "no space left";
    case FailureKind::ioError: return "input/output error";
    case FailureKind::refusedPath: return "refused path";
    case FailureKind::missing: return "missing";
    case FailureKind::damaged: return "damaged";
    case FailureKind::tooLarge: return "over its size limit";
    case FailureKind::mismatch: return "does not match";
    case FailureKind::noAnswer: return "no answer";
    case FailureKind::serverRefused: return "refused by the server";
  }
  // Reached only for a value outside the listed kinds, such as an integer cast to FailureKind.
  return "unknown";
}

const Failure& lastFileFailure() { return lastFailure; }

void setLastFileFailure(FailureKind kind, int code, std::string detail) {
  lastFailure.kind = kind;
  lastFailure.code = code;
  lastFailure.detail = std::move(detail);
}

// Resets kind to none, code to 0 and detail to empty, so failed() is false afterwards.
void clearLastFileFailure() { lastFailure = Failure(); }

FailureKind failureKindOfErrno(int error) {
  switch (error) {
    case 0: return FailureKind::none;
    case EWOULDBLOCK: return FailureKind::inUse;  // a lock another process holds
    case ETXTBSY: return FailureKind::inUse;
    case EBUSY: return FailureKind::inUse;
    // Permission refusals and a read-only file system all become readOnly.
    case EACCES:
    case EPERM:
    case EROFS: return FailureKind::readOnly;
    // ENOSPC and, where the system defines it, EDQUOT both become noSpace.
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
      return FailureKind::noSpace;
    case ELOOP: return FailureKind::refusedPath;
    case ENOENT:
    case ENOTDIR: return FailureKind::missing;
    // Any errno not listed falls here; EISDIR from openExclusive, for example, becomes ioError.
    default: return FailureKind::ioError;
  }
}

}  // namespace corvanth
