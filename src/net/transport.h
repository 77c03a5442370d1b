// The transport: what each edition provides for the network, and nothing of
// the patch run's rules. HTTP GETs (with a starting offset) and one anonymous,
// passive FTP connection with listing and binary reads (with a starting
// offset). libcurl implements it on Linux, WinINet on Windows; CMake picks one.
//
// Everything above it is shared code in src/net that both editions run:
// staging on disk, resume, retries, deadlines beyond the transport's own
// time-outs, the rate cap, size checks, progress and hashing of what arrives.
#ifndef CORVANTH_NET_TRANSPORT_H_
#define CORVANTH_NET_TRANSPORT_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "net/ftp_listing.h"
#include "net/http_response.h"

namespace corvanth {

// How a transport call ended. The layer above decides from it whether a
// retry can help: networkError and timedOut can, refused cannot.
enum class TransportResult {
  ok,            // the body arrived whole, as far as the protocol tells
  aborted,       // the receiver returned false (its own reason)
  timedOut,      // the connect or the stall time-out of TransportLimits
  networkError,  // refused connection, reset, unknown host, cut short, 5xx
  refused,       // a definite answer: 4xx, FTP 55x, login refused, bad URL
};

// The time-outs a transport applies itself.
struct TransportLimits {
  int connectSeconds = 30;  // connection made and greeting or headers received
  int stallSeconds = 30;    // no byte at all for this long ends the call
};

// Receives a body as it arrives, on the calling thread.
class ByteReceiver {
 public:
  virtual ~ByteReceiver() = default;
  // One piece of the body, in order. False stops the call (aborted).
  virtual bool receive(const char* data, size_t n) = 0;
  // Called after every piece and at least about once a second while the
  // call waits for bytes. False stops the call (aborted). Lets the layer
  // above enforce what the transport does not know (a floor on the average
  // rate, the rate cap's pauses, a cancelled run).
  virtual bool tick() { return true; }
};

// What an FTP server tells of one file besides its bytes (SIZE and MDTM),
// to tell whether it is still the file whose bytes were staged.
struct FtpFileFacts {
  bool hasSize = false;
  uint64_t size = 0;
  bool hasModified = false;
  int64_t modified = 0;  // seconds since 1970, UTC
};

// Where an HTTP GET starts and on what condition. With ifRange set, a
// server that no longer has that version of the file answers 200 with the
// whole of it instead of the range (If-Range).
struct HttpRange {
  HttpRange(uint64_t from = 0, std::string ifRange = {}) : from(from), ifRange(std::move(ifRange)) {}
  uint64_t from;        // a Range request when > 0
  std::string ifRange;  // an ETag or a Last-Modified date, as the server sent it
};

// The one FTP connection of a run.
class FtpLink {
 public:
  virtual ~FtpLink() = default;
  // Changes the current directory; the old one stays on any failure.
  virtual TransportResult changeDirectory(const std::string& directory) = 0;
  // Every entry of the current directory, in the server's order (a name
  // may occur twice). Directories are entries too.
  virtual TransportResult list(std::vector<FtpListEntry>* entries) = 0;
  // Reads the file name of the current directory from byte from on (REST
  // when from > 0) into body. A transport or server that cannot start past
  // 0 answers refused for from > 0; the layer above then starts at 0.
  virtual TransportResult retrieve(const std::string& name, uint64_t from,
                                   ByteReceiver* body) = 0;
  // SIZE and MDTM of the file name of the current directory; refused when
  // the transport or the server cannot tell (the layer above then proves a
  // continuation by its bytes alone).
  virtual TransportResult fileFacts(const std::string& name, FtpFileFacts* facts) {
    (void)name;
    (void)facts;
    return TransportResult::refused;
  }
};

class Transport {
 public:
  static constexpr const char* kUserAgent = "Patch Client";

  virtual ~Transport() = default;

  // The edition's transport with the system's proxy settings. Null when the
  // internet library cannot start.
  static std::unique_ptr<Transport> open(const TransportLimits& limits);

  // GET of url (http:// or https://, already escaped) from byte range.from
  // on (a Range request when > 0, with If-Range when range.ifRange is set),
  // always from the server, never cached.
  // onReply sees the final response before its first body byte; false from
  // it ends the call (aborted) before any byte reaches body. A status
  // outside 2xx still reaches onReply; the result is then refused (4xx) or
  // networkError (5xx) unless onReply stopped it first.
  virtual TransportResult httpGet(const std::string& url, const HttpRange& range,
                                  const std::function<bool(const HttpReply&)>& onReply,
                                  ByteReceiver* body) = 0;

  // Anonymous, passive connection to host ("name" or "name:port", port 21
  // by default). Null, with why set, when it cannot be made.
  virtual std::unique_ptr<FtpLink> connectFtp(const std::string& host,
                                              TransportResult* why) = 0;
};

}  // namespace corvanth

#endif  // CORVANTH_NET_TRANSPORT_H_
