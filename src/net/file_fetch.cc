// FileFetch: sources, attempts and what each outcome means.
#include "net/file_fetch.h"

#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <utility>

namespace corvanth {

// receiver_ is given the same observer, limits, name and target, so it can report and write on the
// fetch's behalf.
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

// The transport stays null, which attempt() uses to choose ftpAttempt().
void FileFetch::addFtpSource(FtpLink* link) {
  Source source;
  source.link = link;
  sources_.push_back(std::move(source));
}

// Without staging the fetch starts from byte 0 and nothing needs preparing.
bool FileFetch::prepareStaging() {
  StagedDownload* staging = target_->staging;
  if (staging == nullptr) return true;
  if (known_) {
    if (!staging->open(size_)) return false;
  } else {
    // The reply tells the size; bytes staged earlier continue only when
    // the server still reports the size they were staged for.
    uint64_t staged = 0, total = 0;
    // Staged bytes are reused only when partial: none staged, or staged at or past their total,
    // leaves the fetch at 0.
    if (!staging->peek(&staged, &total) || staged == 0 || staged >= total) return true;
    if (!staging->open(total)) return false;
    // size_ becomes the staged total while known_ stays false, so a 206 reply must report this
    // same total to continue.
    size_ = total;
  }
  // The next attempt asks for bytes from this offset.
  onHand_ = staging->staged();
  return target_->replayStaged();
}

bool FileFetch::startOver() {
  onHand_ = 0;
  // An unknown size is passed as 0.
  return target_->startOver(known_ ? size_ : 0);
}

bool FileFetch::run() {
  if (!prepareStaging()) return false;
  bool done = false;
  bool failed = false;
  // Sources are tried in order until one completes or a failure ends the whole fetch.
  for (size_t s = 0; s < sources_.size() && !done && !failed; ++s) {
    const Source& source = sources_[s];
    const bool mirror = source.mirrors != nullptr;
    // A mirror dropped earlier in the run is skipped.
    if (mirror && !source.mirrors->usable(source.mirror)) continue;
    // Example: limits_.attempts 3 gives the web or FTP source 3 attempts and a mirror 1; attempts
    // 0 still gives 1.
    const int attempts = mirror ? 1 : (limits_.attempts > 0 ? limits_.attempts : 1);
    double pause = limits_.firstPauseSeconds;
    bool restarted = false;
    for (int a = 1; a <= attempts; ++a) {
      receiver_.startAttempt(onHand_, size_, known_, a, attempts);
      receiver_.setSourceFloor(mirror ? source.mirrors->floorRate() : 0);
      Verdict verdict = attempt(source);
      if (verdict != Verdict::complete) logFailure(source, a, attempts);
      // A restart does not use up an attempt (a is decremented); a second restart from the same
      // source is not retried and gives the source up below.
      if (verdict == Verdict::restart && !restarted) {
        // Once per source: the staged bytes cannot be continued here.
        restarted = true;
        if (!startOver()) verdict = Verdict::localFailure;
        else {
          --a;
          continue;
        }
      }
      if (verdict == Verdict::complete) {
        done = true;
        // Only an attempt that ran at least a second gives the mirror list a rate.
        if (receiver_.attemptSeconds() >= 1 && source.mirrors != nullptr) {
          source.mirrors->noteRate(receiver_.averageRate());
        }
        break;
      }
      if (verdict == Verdict::localFailure) {
        failed = true;
        break;
      }
      // Example: firstPauseSeconds 1.5 reports 2 seconds and waits 1.5, then 3, then 6; after the
      // last attempt there is no pause.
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
  // Bytes already staged survive a failed fetch so a later run can continue; an empty staging is
  // removed.
  if (!done && target_->staging != nullptr) {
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
  // Both flags are set only by the attempt's reply handling, so they must not carry over from the
  // previous attempt.
  replyRefused_ = false;
  restartNeeded_ = false;
  Verdict verdict = source.transport != nullptr ? httpAttempt(source) : ftpAttempt(source);
  // The next attempt, or the next source, continues from what the receiver now holds.
  onHand_ = receiver_.received();
  return verdict;
}

FileFetch::Verdict FileFetch::judge(TransportResult result) {
  using Stop = TransferReceiver::Stop;
  // The receiver's own stop outranks the transport's result; after it come completeness, a needed
  // restart, a refused reply, and only then the CURLcode-based result.
  switch (receiver_.stop()) {
    case Stop::complete:
      return Verdict::complete;
    case Stop::writeFailed:
      why_ = "the bytes could not be written to disk";
      return Verdict::localFailure;
    case Stop::overflow:
      why_ = "more bytes than the size";
      return Verdict::definite;
    case Stop::sourceSlow:
      why_ = "under a quarter of the best rate of the run";
      return Verdict::definite;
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
  if (replyRefused_) {
    why_ = "the reply gives no length, or another size";
    return Verdict::definite;
  }
  switch (result) {
    case TransportResult::refused:
      why_ = "refused";
      return Verdict::definite;
    case TransportResult::ok:
      // The transport finished without error but the receiver is not complete: the connection
      // closed before the expected size.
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
  // Stays empty for FTP or when no HTTP server answered.
  char status[24] = "";
  if (source.transport != nullptr && httpStatus_ != 0) {
    std::snprintf(status, sizeof status, " (HTTP %d)", httpStatus_);
  }
  char onHand[48];
  // Example: "transfer F: attempt 2 of 3 from U failed: timed out (HTTP 200); 1000 of 5000 bytes
  // on hand".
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
  // Captured before the request, since the reply handler may set onHand_ to 0 for a whole-file
  // answer.
  const uint64_t from = onHand_;
  httpStatus_ = 0;
  auto onReply = [&](const HttpReply& reply) {
    httpStatus_ = reply.status;
    // A status outside 2xx is left to the transport, which maps 4xx to refused and 5xx to
    // networkError.
    if (reply.status < 200 || reply.status >= 300) return true;  // the transport judges
    if (reply.status == 206) {
      // Only a continuation of exactly the staged bytes of the same file.
      if (from == 0 || !reply.hasRange || reply.rangeFirst != from || reply.rangeTotal != size_) {
        restartNeeded_ = true;
        return false;
      }
      receiver_.setExpected(reply.rangeTotal, from);
      return true;
    }
    uint64_t total = 0;
    // A 200 to a ranged request means the server sends the whole file, so its length must parse
    // and match any known size.
    if (!reply.hasLength || !parseContentLength(reply.lengthText, &total) ||
        (known_ && total != size_)) {
      replyRefused_ = true;  // no length to hold it to, or another file
      return false;
    }
    // The whole file again: what was on hand is void.
    size_ = total;
    if (!target_->startOver(total)) {
      replyRefused_ = true;
      return false;
    }
    onHand_ = 0;
    receiver_.setExpected(total, 0);
    return true;
  };
  TransportResult result = source.transport->httpGet(source.url, from, onReply, &receiver_);
  // A fetch of unknown size learns it from the first transfer that completes.
  if (!known_ && receiver_.complete()) {
    known_ = true;
    size_ = receiver_.received();
  }
  return judge(result);
}

FileFetch::Verdict FileFetch::ftpAttempt(const Source& source) {
  // An FTP source without a link cannot be tried, so it gives up at once.
  if (source.link == nullptr) return Verdict::definite;
  const uint64_t from = onHand_;
  TransportResult result = source.link->retrieve(name_, from, &receiver_);
  // A server that cannot start past 0 starts at 0.
  if (result == TransportResult::refused && from > 0 && receiver_.received() == from &&
      receiver_.stop() == TransferReceiver::Stop::none) {
    restartNeeded_ = true;
  }
  return judge(result);
}

}  // namespace corvanth
