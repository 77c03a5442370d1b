// MirrorList: reading mirrors.txt.
#include "net/mirror_list.h"

namespace corvanth {

void MirrorList::parse(std::string_view text) {
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // Trailing '\r', blanks and tabs go, so CRLF files and padded lines read alike.
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) {
      line.remove_suffix(1);
    }
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (line.empty() || line.front() == '#') continue;
    if (line.substr(0, 7) != "http://" && line.substr(0, 8) != "https://") continue;
    bool plain = true;
    for (char c : line) {
      // Any blank, control or non-ASCII byte rejects the whole line.
      if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7F) {
        plain = false;
      }
    }
    if (!plain) continue;
    while (!line.empty() && line.back() == '/') line.remove_suffix(1);
    mirrors_.push_back(Mirror{std::string(line), false});
  }
}

}  // namespace corvanth
