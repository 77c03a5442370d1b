// FileFetch: sources, attempts and what each outcome means.
#include "net/file_fetch.h"

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace corvanth {

namespace {

// A continuation asks for up to this many of the bytes on hand again (at
// most half of them, so that every attempt moves on) and compares them
// before it takes any byte after them: a server that ignored the offset, or
// a file that changed in place, shows in them. 64 KiB per resume is well
// under 2 % of any file worth resuming.
constexpr uint64_t kOverlapBytes = 64 * 1024;

// Validators name their source, so that one from a mirror is never held
// against the FTP server's facts or the other way round.
constexpr char kHttpValidator[] = "http ";
constexpr char kFtpValidator[] = "ftp ";

bool startsWith(const std::string& text, const char* prefix) {
  return text.rfind(prefix, 0) == 0;
}

}  // namespace

FileFetch::FileFetch(TransferObserver* observer, const TransferLimits& limits, const char* name,
                     DownloadTarget* target)
    : observer_(observer), limits_(limits), name_(name), target_(target),
      receiver_(observer, limits, name, target) {}

void FileFetch::addHttpSource(Transport* transport, std::string url, MirrorList* mirrors,
                              size_t mirror) {
  Source source;
  source.transport = transport;
  source.url = std::move(url);
  source.mirrors = mirrors;
  source.mirror = mirror;
  sources_.push_back(std::move(source));
}

void FileFetch::addFtpSource(FtpLink* link) {
  Source source;
  source.link = link;
  sources_.push_back(std::move(source));
}

bool FileFetch::prepareStaging() {
  if (known_ && limits_.maxFileBytes > 0 && size_ > limits_.maxFileBytes) {
    overLimit_ = true;
    why_ = "over its size limit";
    failure_ = {FailureKind::tooLarge, 0, std::to_string(size_) + " bytes listed"};
    return false;
  }
  StagedDownload* staging = target_->staging;
  if (staging == nullptr) return true;
  if (known_) {
    if (!staging->open(size_)) return false;
  } else {
    // The reply tells the size; bytes staged earlier continue only when
    // the server still reports the size they were staged for.
    uint64_t staged = 0, total = 0;
    if (!staging->peek(&staged, &total) || staged == 0 || staged >= total ||
        (limits_.maxFileBytes > 0 && total > limits_.maxFileBytes)) {
      return true;
    }
    if (!staging->open(total)) return false;
    size_ = total;
  }
  onHand_ = staging->staged();
  return target_->replayStaged();
}

std::string FileFetch::stagedValidator() const {
  return target_->staging != nullptr ? target_->staging->validator() : std::string();
}

void FileFetch::noteValidator(std::string validator) {
  if (target_->staging != nullptr) target_->staging->setValidator(std::move(validator));
}

uint64_t FileFetch::overlapStart() {
  if (onHand_ == 0) return 0;
  const uint64_t n = std::min((onHand_ + 1) / 2, kOverlapBytes);
  std::vector<uint8_t> overlap(static_cast<size_t>(n));
  if (!target_->readBack(onHand_ - n, overlap.data(), overlap.size())) {
    // Bytes that cannot be read back cannot be proven: start over.
    if (!startOver()) return 0;
    return 0;
  }
  receiver_.expectOverlap(std::move(overlap));
  return onHand_ - n;
}

bool FileFetch::startOver() {
  onHand_ = 0;
  return target_->startOver(known_ ? size_ : 0);
}

bool FileFetch::run() {
  failure_ = Failure();
  if (!prepareStaging()) {
    if (!failure_.failed()) failure_ = localFailure();
    if (overLimit_ && target_->staging != nullptr) StagedDownload::discard(target_->env, name_);
    return false;
  }
  bool done = false;
  bool failed = false;
  for (size_t s = 0; s < sources_.size() && !done && !failed; ++s) {
    const Source& source = sources_[s];
    const bool mirror = source.mirrors != nullptr;
    if (mirror && !source.mirrors->usable(source.mirror)) continue;
    const int attempts = mirror ? 1 : (limits_.attempts > 0 ? limits_.attempts : 1);
    double pause = limits_.firstPauseSeconds;
    bool restarted = false;
    for (int a = 1; a <= attempts; ++a) {
      receiver_.startAttempt(onHand_, size_, known_, a, attempts);
      receiver_.setSourceFloor(mirror ? source.mirrors->floorRate() : 0);
      Verdict verdict = attempt(source);
      if (verdict != Verdict::complete) logFailure(source, a, attempts);
      if (verdict == Verdict::restart && !restarted) {
        // Once per source: the staged bytes cannot be continued here.
        restarted = true;
        if (!startOver()) {
          verdict = Verdict::localFailure;
          failure_ = localFailure();
        }
        else {
          --a;
          continue;
        }
      }
      if (verdict == Verdict::complete) {
        done = true;
        if (receiver_.attemptSeconds() >= 1 && source.mirrors != nullptr) {
          source.mirrors->noteRate(receiver_.averageRate());
        }
        break;
      }
      if (verdict == Verdict::localFailure) {
        failed = true;
        break;
      }
      if (verdict == Verdict::retry && a < attempts) {
        receiver_.reportRetrying(static_cast<int>(std::ceil(pause)));
        std::this_thread::sleep_for(std::chrono::duration<double>(pause));
        pause *= 2;
        continue;
      }
      // Given up on this source: a mirror is dropped, the FTP server or the
      // web server ends the fetch.
      if (mirror) {
        source.mirrors->drop(source.mirror);
      } else {
        failed = true;
      }
      break;
    }
  }
  receiver_.reportFinished();
  if (done) failure_ = Failure();
  else if (!failure_.failed()) failure_ = {FailureKind::noAnswer, httpStatus_, why_};
  if (!done && overLimit_ && target_->staging != nullptr) {
    // Nothing of a file over its limit stays on disk.
    target_->staging->close();
    StagedDownload::discard(target_->env, name_);
  } else if (!done && target_->staging != nullptr) {
    // Bytes that arrived stay for the next attempt; an empty staging goes.
    target_->staging->close();
    if (target_->staging->staged() == 0) StagedDownload::discard(target_->env, name_);
  }
  return done;
}

FileFetch::Verdict FileFetch::attempt(const Source& source) {
  // Everything is on hand already (an empty file, or a complete staging).
  if (known_ && onHand_ == size_) return Verdict::complete;
  receiver_.reportConnecting();
  replyRefused_ = false;
  restartNeeded_ = false;
  Verdict verdict = source.transport != nullptr ? httpAttempt(source) : ftpAttempt(source);
  onHand_ = receiver_.received();
  if (receiver_.stop() == TransferReceiver::Stop::overflow) {
    // A source that sends more than the file holds may have sent anything
    // before: nothing of it is kept for a later attempt.
    if (!startOver()) return Verdict::localFailure;
  }
  return verdict;
}

Failure FileFetch::localFailure() {
  Failure failure = lastFileFailure();
  if (!failure.failed()) failure.kind = FailureKind::ioError;
  return failure;
}

FileFetch::Verdict FileFetch::judge(TransportResult result) {
  Verdict verdict = judgeStop(result);
  // The player's words come from the kind: what the server did, the disk,
  // or the network.
  switch (verdict) {
    case Verdict::complete:
    case Verdict::restart:
      break;
    case Verdict::localFailure:
      failure_ = localFailure();
      break;
    case Verdict::definite:
    case Verdict::retry:
      if (overLimit_) {
        failure_ = {FailureKind::tooLarge, 0, why_};
      } else if (replyRefused_ || receiver_.stop() == TransferReceiver::Stop::overflow) {
        failure_ = {FailureKind::mismatch, 0, why_};
      } else if (result == TransportResult::refused) {
        failure_ = {FailureKind::serverRefused, httpStatus_, why_};
      } else {
        failure_ = {FailureKind::noAnswer, httpStatus_, why_};
      }
      break;
  }
  return verdict;
}

FileFetch::Verdict FileFetch::judgeStop(TransportResult result) {
  using Stop = TransferReceiver::Stop;
  switch (receiver_.stop()) {
    case Stop::complete:
      return Verdict::complete;
    case Stop::writeFailed:
      why_ = "the bytes could not be written to disk";
      return Verdict::localFailure;
    case Stop::overflow:
      why_ = "more bytes than the size";
      return Verdict::definite;
    case Stop::overLimit:
      overLimit_ = true;
      why_ = "over its size limit";
      return Verdict::definite;
    case Stop::sourceSlow:
      why_ = "under a quarter of the best rate of the run";
      return Verdict::definite;
    case Stop::notContinued:
      why_ = "the server's bytes do not continue the staged ones";
      return Verdict::restart;
    case Stop::tooSlow:
      why_ = "the average rate fell under the floor";
      return Verdict::retry;
    case Stop::none:
      break;
  }
  if (receiver_.complete()) return Verdict::complete;
  if (restartNeeded_) {
    why_ = "the server cannot continue the staged bytes";
    return Verdict::restart;
  }
  if (overLimit_) {
    why_ = "announced over its size limit";
    return Verdict::definite;
  }
  if (replyRefused_) {
    why_ = "the reply gives no length, or another size";
    return Verdict::definite;
  }
  switch (result) {
    case TransportResult::refused:
      why_ = "refused";
      return Verdict::definite;
    case TransportResult::ok:
      why_ = "the server ended the body early";
      return Verdict::retry;
    case TransportResult::aborted:
      why_ = "stopped";
      return Verdict::retry;
    case TransportResult::timedOut:
      why_ = "timed out";
      return Verdict::retry;
    case TransportResult::networkError:
      why_ = "network error";
      return Verdict::retry;
  }
  return Verdict::retry;
}

void FileFetch::logFailure(const Source& source, int attempt, int attempts) {
  if (observer_ == nullptr) return;
  const std::string from = source.transport != nullptr ? source.url : "the FTP server";
  char status[24] = "";
  if (source.transport != nullptr && httpStatus_ != 0) {
    std::snprintf(status, sizeof status, " (HTTP %d)", httpStatus_);
  }
  char onHand[48];
  if (known_) {
    std::snprintf(onHand, sizeof onHand, "%" PRIu64 " of %" PRIu64, onHand_, size_);
  } else {
    std::snprintf(onHand, sizeof onHand, "%" PRIu64, onHand_);
  }
  observer_->transferLogged(std::string("transfer ") + name_ + ": attempt " +
                            std::to_string(attempt) + " of " + std::to_string(attempts) +
                            " from " + from + " failed: " + why_ + status + "; " + onHand +
                            " bytes on hand");
}

FileFetch::Verdict FileFetch::httpAttempt(const Source& source) {
  const uint64_t from = overlapStart();
  httpStatus_ = 0;
  const std::string staged = stagedValidator();
  HttpRange range(from);
  if (from > 0 && startsWith(staged, kHttpValidator)) {
    range.ifRange = staged.substr(sizeof kHttpValidator - 1);
  }
  auto onReply = [&](const HttpReply& reply) {
    httpStatus_ = reply.status;
    if (reply.status < 200 || reply.status >= 300) return true;  // the transport judges
    const std::string validator = validatorOf(reply);
    if (reply.status == 206) {
      // Only a continuation from exactly where it was asked, of a file of
      // the same size; the overlap then proves the bytes.
      if (from == 0 || !reply.hasRange || reply.rangeFirst != from || reply.rangeTotal != size_) {
        restartNeeded_ = true;
        return false;
      }
      if (!validator.empty()) noteValidator(kHttpValidator + validator);
      receiver_.setExpected(reply.rangeTotal, onHand_);
      return true;
    }
    uint64_t total = 0;
    if (!reply.hasLength || !parseContentLength(reply.lengthText, &total) ||
        (known_ && total != size_)) {
      replyRefused_ = true;  // no length to hold it to, or another file
      return false;
    }
    if (limits_.maxFileBytes > 0 && total > limits_.maxFileBytes) {
      overLimit_ = true;  // announced over the limit: not a byte is taken
      return false;
    }
    // The whole file again (a server that ignores Range, or whose file
    // changed since the bytes on hand): those are void, never spliced.
    receiver_.dropOverlap();
    size_ = total;
    if (!target_->startOver(total)) {
      replyRefused_ = true;
      return false;
    }
    noteValidator(validator.empty() ? std::string() : kHttpValidator + validator);
    onHand_ = 0;
    receiver_.setExpected(total, 0);
    return true;
  };
  TransportResult result = source.transport->httpGet(source.url, range, onReply, &receiver_);
  if (!known_ && receiver_.complete()) {
    known_ = true;
    size_ = receiver_.received();
  }
  return judge(result);
}

FileFetch::Verdict FileFetch::ftpAttempt(const Source& source) {
  if (source.link == nullptr) return Verdict::definite;
  // SIZE and MDTM as they are now: bytes staged from another version of
  // the file are not continued.
  FtpFileFacts facts;
  std::string current;
  if (source.link->fileFacts(name_, &facts) == TransportResult::ok &&
      (facts.hasModified || facts.hasSize)) {
    current = std::string(kFtpValidator) +
              (facts.hasModified ? std::to_string(facts.modified) : std::string("-")) + " " +
              (facts.hasSize ? std::to_string(facts.size) : std::string("-"));
  }
  const std::string staged = stagedValidator();
  if (onHand_ > 0 && !current.empty() && startsWith(staged, kFtpValidator) && staged != current) {
    restartNeeded_ = true;
    return judge(TransportResult::refused);
  }
  if (!current.empty()) noteValidator(current);
  const uint64_t from = overlapStart();
  TransportResult result = source.link->retrieve(name_, from, &receiver_);
  // A server that cannot start past 0 starts at 0.
  if (result == TransportResult::refused && from > 0 && receiver_.received() == onHand_ &&
      receiver_.stop() == TransferReceiver::Stop::none) {
    restartNeeded_ = true;
  }
  return judge(result);
}

}  // namespace corvanth
