// HttpResponse: the status line and the two fields a download needs.
#include "net/http_response.h"

#include <cctype>
#include <cstdint>

namespace corvanth {

namespace {

// The leading decimal digits of text, as the C library's atoi reads them;
// 0 when there are none. False when the value does not fit 31 bits.
bool leadingNumber(std::string_view text, int32_t* value) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t number = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    number = number * 10 + (text[i] - '0');
    if (number > INT32_MAX) return false;
  }
  *value = static_cast<int32_t>(negative ? -number : number);
  return true;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// The status code after the first space, as strtol would read it, bounded.
long statusOf(std::string_view line) {
  size_t at = line.find(' ');
  if (at == std::string_view::npos) return 0;
  while (++at < line.size() && line[at] == ' ') {
  }
  long code = 0;
  for (; at < line.size() && line[at] >= '0' && line[at] <= '9'; ++at) {
    code = code * 10 + (line[at] - '0');
    if (code > 999999) return 0;  // no status; the answer is refused
  }
  return code;
}

}  // namespace

bool HttpResponse::addHeaderLine(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  if (accepted_) return true;  // trailers after an accepted head change nothing
  if (line.substr(0, 5) == "HTTP/") {
    status_ = statusOf(line);
    hasLocation_ = hasLength_ = false;
    lengthText_.clear();
    return true;
  }
  if (!line.empty()) {
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) return true;
    std::string_view field = line.substr(0, colon);
    size_t start = line.find_first_not_of(" \t", colon + 1);
    std::string_view value = start == std::string_view::npos ? std::string_view() : line.substr(start);
    if (equalsIgnoringCase(field, "Content-Length")) {
      hasLength_ = true;
      lengthText_.assign(value.substr(0, kMaxLengthText + 1));
    } else if (equalsIgnoringCase(field, "Location")) {
      hasLocation_ = true;
    }
    return true;
  }
  // The blank line: this answer's headers are complete.
  if (status_ >= 100 && status_ < 200) return true;                  // an interim answer
  if (status_ >= 300 && status_ < 400 && hasLocation_) return true;  // followed
  if (status_ < 200 || status_ >= 300) return false;
  if (!hasLength_ || lengthText_.size() > kMaxLengthText) return false;
  if (!leadingNumber(lengthText_, &expected_)) return false;  // 2 GiB or more
  accepted_ = true;
  return true;
}

bool HttpResponse::addBody(size_t n) {
  if (!accepted_ || n > UINT32_MAX - received_) return false;
  received_ += static_cast<uint32_t>(n);
  return true;
}

}  // namespace corvanth
