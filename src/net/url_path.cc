// escapeUrlPath: percent-escapes per byte.
#include "net/url_path.h"

#include <cstring>

namespace corvanth {

std::string escapeUrlPath(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : text) {
    unsigned char c = static_cast<unsigned char>(ch);
    // Control bytes, space, DEL, every byte from 0x80 up and the listed delimiters become %XX, so
    // a space gives "%20"; '/' passes. A zero byte is caught by c <= 0x20 before strchr, which
    // would otherwise match the terminator.
    if (c <= 0x20 || c >= 0x7F || std::strchr("\"#%<>?\\^`{|}", c) != nullptr) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace corvanth
