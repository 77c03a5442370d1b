// What the header lines of an HTTP answer say about the body that follows:
// the transport feeds every line, and the download goes on only when the
// final answer is a 2xx with a usable Content-Length. No I/O here.
#ifndef CORVANTH_NET_HTTP_RESPONSE_H_
#define CORVANTH_NET_HTTP_RESPONSE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace corvanth {

class HttpResponse {
 public:
  // Content-Length values this long or longer are refused unread.
  static constexpr size_t kMaxLengthText = 63;

  // One header line, its line break included or not. False ends the
  // transfer: the final answer's headers are complete and it is not a 2xx
  // with a Content-Length below 2 GiB. A status line starts a new answer
  // (after an interim 1xx or a followed redirect).
  bool addHeaderLine(std::string_view line);
  // n body bytes arrived. False when no answer was accepted yet or the
  // count would pass 32 bits.
  bool addBody(size_t n);

  // Set once the final answer's headers were accepted.
  bool accepted() const { return accepted_; }
  int32_t expected() const { return expected_; }
  uint32_t received() const { return received_; }
  // The transfer is whole: accepted, and exactly the announced bytes came.
  bool complete() const { return accepted_ && int64_t{received_} == int64_t{expected_}; }

 private:
  long status_ = 0;  // of the answer being read
  bool hasLocation_ = false;
  bool hasLength_ = false;
  std::string lengthText_;
  bool accepted_ = false;
  int32_t expected_ = 0;
  uint32_t received_ = 0;
};

}  // namespace corvanth

#endif  // CORVANTH_NET_HTTP_RESPONSE_H_
