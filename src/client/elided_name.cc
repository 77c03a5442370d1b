// Middle elision by characters, never inside a UTF-8 sequence.
#include "client/elided_name.h"

#include <vector>

namespace corvanth {
namespace {

constexpr char kEllipsis[] = "\xE2\x80\xA6";  // U+2026

// The byte offsets where name's characters start, and its size at the end.
std::vector<size_t> characterStarts(std::string_view name) {
  std::vector<size_t> starts;
  for (size_t i = 0; i < name.size(); ++i) {
    if ((static_cast<unsigned char>(name[i]) & 0xC0) != 0x80) starts.push_back(i);
  }
  starts.push_back(name.size());
  return starts;
}

std::string elideAt(std::string_view name, const std::vector<size_t>& starts, size_t keep) {
  const size_t count = starts.size() - 1;
  if (keep >= count) return std::string(name);
  const size_t head = (keep + 1) / 2;
  const size_t tail = keep - head;
  std::string out(name.substr(0, starts[head]));
  out += kEllipsis;
  out.append(name.substr(starts[count - tail]));
  return out;
}

}  // namespace

std::string elideMiddle(std::string_view name, size_t keep) {
  return elideAt(name, characterStarts(name), keep);
}

std::string lineWithElidedName(std::string_view name,
                               const std::function<std::string(const std::string&)>& line,
                               const std::function<bool(const std::string&)>& fits) {
  std::string whole = line(std::string(name));
  if (fits(whole)) return whole;
  const std::vector<size_t> starts = characterStarts(name);
  // The largest keep below the name's length whose line fits: more kept
  // characters never make a line narrower.
  size_t low = 0, high = starts.size() - 1;  // fits(low) is assumed, high does not fit
  while (high - low > 1) {
    size_t middle = low + (high - low) / 2;
    if (fits(line(elideAt(name, starts, middle)))) {
      low = middle;
    } else {
      high = middle;
    }
  }
  return line(elideAt(name, starts, low));
}

}  // namespace corvanth
