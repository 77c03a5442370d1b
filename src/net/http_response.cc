// HttpResponse: the status line and the three fields a download needs.
#include "net/http_response.h"

#include <cctype>
#include <cstdint>

#include "util/decimal.h"

namespace corvanth {

namespace {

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

// The status code after the first space, bounded.
int statusOf(std::string_view line) {
  size_t at = line.find(' ');
  if (at == std::string_view::npos) return 0;
  while (++at < line.size() && line[at] == ' ') {
  }
  int code = 0;
  for (; at < line.size() && line[at] >= '0' && line[at] <= '9'; ++at) {
    code = code * 10 + (line[at] - '0');
    if (code > 999999) return 0;  // no status; the answer is refused
  }
  return code;
}

// Decimal digits from *at on, at least one, at most 2^63 - 1; *at moves
// past them.
bool readWhole(std::string_view text, size_t* at, uint64_t* value) {
  const size_t used = readDecimal(text.substr(*at), kMaxHttpNumber, value);
  *at += used;
  return used != 0;
}

// True, moving *at past it, when text holds c at *at.
bool readChar(std::string_view text, size_t* at, char c) {
  if (*at >= text.size() || text[*at] != c) return false;
  ++*at;
  return true;
}

}  // namespace

bool parseContentLength(std::string_view text, uint64_t* length) {
  return parseDecimal(text, kMaxHttpNumber, length);
}

bool parseContentRange(std::string_view text, uint64_t* first, uint64_t* total) {
  constexpr std::string_view kUnit = "bytes ";
  if (text.substr(0, kUnit.size()) != kUnit) return false;
  size_t at = kUnit.size();
  uint64_t a = 0, last = 0, t = 0;
  if (!readWhole(text, &at, &a) || !readChar(text, &at, '-')) return false;
  if (!readWhole(text, &at, &last) || !readChar(text, &at, '/')) return false;
  if (!readChar(text, &at, '*') && !readWhole(text, &at, &t)) return false;
  if (last < a) return false;
  *first = a;
  *total = t;
  return true;
}

bool HttpResponse::addHeaderLine(std::string_view line) {
  if (finished_) return false;  // trailers after the final head change nothing
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  if (line.substr(0, 5) == "HTTP/") {
    reply_ = HttpReply();
    reply_.status = statusOf(line);
    hasLocation_ = rangeRead_ = false;
    return false;
  }
  if (!line.empty()) {
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) return false;
    std::string_view field = line.substr(0, colon);
    size_t start = line.find_first_not_of(" \t", colon + 1);
    std::string_view value = start == std::string_view::npos ? std::string_view() : line.substr(start);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    if (equalsIgnoringCase(field, "Content-Length")) {
      reply_.hasLength = true;
      reply_.lengthText.assign(value.substr(0, kMaxLengthText + 1));
    } else if (equalsIgnoringCase(field, "Content-Range")) {
      rangeRead_ = parseContentRange(value, &rangeFirst_, &rangeTotal_);
    } else if (equalsIgnoringCase(field, "Location")) {
      hasLocation_ = true;
    }
    return false;
  }
  // The blank line: this answer's headers are complete.
  if (reply_.status >= 100 && reply_.status < 200) return false;                  // interim
  if (reply_.status >= 300 && reply_.status < 400 && hasLocation_) return false;  // followed
  if (reply_.status == 206 && rangeRead_) {
    reply_.hasRange = true;
    reply_.rangeFirst = rangeFirst_;
    reply_.rangeTotal = rangeTotal_;
  }
  finished_ = true;
  return true;
}

}  // namespace corvanth
