// UTF-8 validation, the same on every platform.
#include "platform/text_encoding.h"

#include <cstdint>

namespace corvanth {
namespace {

// The length of the well-formed sequence starting at text[i], or 0 when the
// bytes there are not one (RFC 3629, table 3-7 of the Unicode standard).
size_t sequenceLength(std::string_view text, size_t i) {
  const auto at = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
  const uint8_t b = at(i);
  if (b < 0x80) return 1;
  size_t length;
  uint8_t low = 0x80, high = 0xBF;  // bounds of the second byte
  if (b >= 0xC2 && b <= 0xDF) {
    length = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    length = 3;
    if (b == 0xE0) low = 0xA0;   // overlong
    if (b == 0xED) high = 0x9F;  // surrogates
  } else if (b >= 0xF0 && b <= 0xF4) {
    length = 4;
    if (b == 0xF0) low = 0x90;   // overlong
    if (b == 0xF4) high = 0x8F;  // above U+10FFFF
  } else {
    return 0;
  }
  if (text.size() - i < length) return 0;
  if (at(i + 1) < low || at(i + 1) > high) return 0;
  for (size_t k = 2; k < length; ++k) {
    if (at(i + k) < 0x80 || at(i + k) > 0xBF) return 0;
  }
  return length;
}

}  // namespace

bool isValidUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    size_t length = sequenceLength(text, i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

size_t withoutCutUtf8Tail(std::string_view text) {
  // A lead byte within the last three bytes whose sequence runs past the end.
  size_t size = text.size();
  for (size_t back = 1; back <= 3 && back <= size; ++back) {
    const uint8_t b = static_cast<uint8_t>(text[size - back]);
    if (b < 0x80) return size;          // plain ASCII: nothing cut
    if (b < 0xC0) continue;             // a continuation byte: look further back
    size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
    return length > back ? size - back : size;
  }
  return size;
}

}  // namespace corvanth
