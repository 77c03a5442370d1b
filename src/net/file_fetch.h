// One file from its sources, in order: HTTP URLs (the web server, or the
// mirrors) and the FTP connection. A source that fails for a network reason
// (reset, time-out, refused connection, 5xx, a rate under the floor) is
// tried again after growing pauses, each attempt continuing from the bytes
// on hand; a definite answer (4xx, a size that does not match, a name the
// server does not have) is not. A mirror gets one attempt and is dropped
// for the run when it fails; the next source continues where it stopped.
#ifndef CORVANTH_NET_FILE_FETCH_H_
#define CORVANTH_NET_FILE_FETCH_H_

#include <cstdint>
#include <string>
#include <vector>

#include "net/mirror_list.h"
#include "net/transfer_limits.h"
#include "net/transfer_observer.h"
#include "net/transfer_receiver.h"
#include "net/transport.h"
#include "platform/failure.h"

namespace corvanth {

class FileFetch {
 public:
  // observer may be null: nothing is reported or logged.
  FileFetch(TransferObserver* observer, const TransferLimits& limits, const char* name,
            DownloadTarget* target);

  // The complete size, when known before any reply (the FTP listing).
  void expectSize(uint64_t size) {
    known_ = true;
    size_ = size;
  }
  // Sources in the order they are tried.
  void addHttpSource(Transport* transport, std::string url, MirrorList* mirrors = nullptr,
                     size_t mirror = 0);
  void addFtpSource(FtpLink* link);

  // True when the whole file is on hand in every destination of the target.
  bool run();
  uint64_t size() const { return size_; }
  // The last HTTP reply's status; 0 when no HTTP server answered at all.
  int httpStatus() const { return httpStatus_; }
  // Bytes that came over the network in this fetch.
  uint64_t fetched() const { return receiver_.fetched(); }
  // Why run() returned false: tooLarge, mismatch (another size than the
  // listing's or the reply's), serverRefused (with the HTTP status), a
  // local file failure with its errno, or noAnswer for the network.
  const Failure& failure() const { return failure_; }
  // The failure of the last file call, ioError when none was recorded.
  static Failure localFailure();

 private:
  struct Source {
    Transport* transport = nullptr;  // HTTP when set
    FtpLink* link = nullptr;         // FTP when set
    std::string url;
    MirrorList* mirrors = nullptr;   // set for a mirror
    size_t mirror = 0;
  };
  enum class Verdict { complete, retry, definite, restart, localFailure };

  bool prepareStaging();
  Verdict attempt(const Source& source);
  Verdict httpAttempt(const Source& source);
  Verdict ftpAttempt(const Source& source);
  // The verdict on an attempt; why_ says in words why it did not complete.
  Verdict judge(TransportResult result);
  Verdict judgeStop(TransportResult result);
  bool startOver();
  // Sets up the proof of a continuation and returns the offset to ask for:
  // a little before the end of the bytes on hand, 0 for none.
  uint64_t overlapStart();
  std::string stagedValidator() const;
  void noteValidator(std::string validator);
  // Writes the run log's line about an attempt that did not complete.
  void logFailure(const Source& source, int attempt, int attempts);

  TransferObserver* observer_;  // not owned; may be null
  TransferLimits limits_;
  const char* name_;
  DownloadTarget* target_;  // not owned
  TransferReceiver receiver_;
  std::vector<Source> sources_;
  bool known_ = false;
  uint64_t size_ = 0;
  uint64_t onHand_ = 0;
  bool replyRefused_ = false;   // the reply was a definite no
  bool restartNeeded_ = false;  // the source cannot continue the staged bytes
  bool overLimit_ = false;      // the file is over limits_.maxFileBytes
  int httpStatus_ = 0;          // the last HTTP reply's status; 0 for none
  const char* why_ = "";        // the last attempt's failure, for the run log
  Failure failure_;             // the last attempt's failure, for the player
};

}  // namespace corvanth

#endif  // CORVANTH_NET_FILE_FETCH_H_
