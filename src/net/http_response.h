// The header lines of an HTTP answer, read into what a download needs: the
// status, the Content-Length as sent and the Content-Range of a 206. Both
// transports' parsing lives here; the libcurl transport feeds every header
// line and the WinINet one hands over the Content-Range it queried. Interim
// answers (1xx) and followed redirects (3xx with a Location) are passed
// over, so the reply is the final answer's. No I/O here.
#ifndef CORVANTH_NET_HTTP_RESPONSE_H_
#define CORVANTH_NET_HTTP_RESPONSE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace corvanth {

// The final response of an HTTP GET, after any redirects.
struct HttpReply {
  int status = 0;
  bool hasLength = false;
  std::string lengthText;      // the Content-Length field as sent
  bool hasRange = false;       // a 206 with a Content-Range field
  uint64_t rangeFirst = 0;     // its first byte
  uint64_t rangeTotal = 0;     // its complete length; 0 when given as "*"
};

// Lengths and positions of a reply are read up to 2^63 - 1, what every
// file offset of the system holds.
constexpr uint64_t kMaxHttpNumber = uint64_t{INT64_MAX};

// A Content-Length field: decimal digits only, nothing around them.
bool parseContentLength(std::string_view text, uint64_t* length);

// "bytes FIRST-LAST/TOTAL" or "bytes FIRST-LAST/*" (TOTAL is then 0), with
// plain decimal numbers below 2^63 and LAST not before FIRST. What follows
// TOTAL is not read. False, with *first and *total untouched, otherwise.
bool parseContentRange(std::string_view text, uint64_t* first, uint64_t* total);

class HttpResponse {
 public:
  // Content-Length text kept at most. A longer field is cut to this plus
  // one byte: still too long to be read as any length.
  static constexpr size_t kMaxLengthText = 63;

  // One header line, its line break included or not. True exactly once: for
  // the blank line that ends the final answer's headers, after which
  // reply() holds what they said and later lines (trailers) change nothing.
  // A status line starts a new answer.
  bool addHeaderLine(std::string_view line);

  // The final answer's headers are complete.
  bool finished() const { return finished_; }
  // The answer read so far; the final one once finished().
  const HttpReply& reply() const { return reply_; }
  // Finished with a 2xx: the body that follows is what was asked for, not
  // an error page.
  bool bodyWanted() const { return finished_ && reply_.status >= 200 && reply_.status < 300; }

 private:
  HttpReply reply_;  // of the answer being read
  bool hasLocation_ = false;
  bool rangeRead_ = false;  // a Content-Range that parsed, not yet tied to a 206
  uint64_t rangeFirst_ = 0;
  uint64_t rangeTotal_ = 0;
  bool finished_ = false;
};

}  // namespace corvanth

#endif  // CORVANTH_NET_HTTP_RESPONSE_H_
