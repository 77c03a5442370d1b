// The table from (subject, kind) to the player's text.
#include "client/failure_text.h"

namespace corvanth {

namespace {

// Another program holds the file: it names the file and says to wait or
// close that program, whatever the file is.
constexpr int kInUseMessage = 90;
// The version file took no new number.
constexpr int kVersionUnwrittenMessage = 91;
// Texts shared by every subject: each names the file and the cause.
constexpr int kTooLargeText = 100;
constexpr int kNoSpaceText = 101;
constexpr int kWriteErrorText = 102;
constexpr int kReadOnlyText = 103;
constexpr int kRefusedPathText = 104;
constexpr int kMismatchText = 105;
constexpr int kServerRefusedText = 106;
constexpr int kDamagedDownloadText = 107;
constexpr int kDamagedPackageText = 108;

// The rows every subject has alike; 0 where the subject decides.
int commonText(FailureKind kind) {
  switch (kind) {
    case FailureKind::noSpace: return kNoSpaceText;
    case FailureKind::ioError: return kWriteErrorText;
    case FailureKind::readOnly: return kReadOnlyText;
    case FailureKind::refusedPath: return kRefusedPathText;
    case FailureKind::tooLarge: return kTooLargeText;
    case FailureKind::mismatch: return kMismatchText;
    case FailureKind::serverRefused: return kServerRefusedText;
    default: return 0;
  }
}

}  // namespace

int failureMessage(FailureSubject subject, FailureKind kind) {
  if (kind == FailureKind::inUse) return kInUseMessage;
  if (int text = commonText(kind)) return text;
  switch (subject) {
    case FailureSubject::archive:
      switch (kind) {
        case FailureKind::missing: return 38;
        case FailureKind::damaged: return 39;
        default: return 44;
      }
    case FailureSubject::patchFile:
      return kind == FailureKind::damaged ? kDamagedDownloadText : 42;
    case FailureSubject::packageFile:
      return kind == FailureKind::damaged ? kDamagedPackageText : 43;
    case FailureSubject::versionFile:
      return kVersionUnwrittenMessage;
    case FailureSubject::webFile:
      return kind == FailureKind::damaged ? kDamagedDownloadText : 35;
  }
  return kWriteErrorText;
}

}  // namespace corvanth
