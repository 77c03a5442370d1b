// Decoding and cleaning of the operator's text.
#include "client/operator_text.h"

#include <cstdint>

#include "platform/text_encoding.h"

namespace corvanth {
namespace {

constexpr uint8_t kEscape = 0x1B;
constexpr uint8_t kBell = 0x07;

bool isC0(uint8_t c) { return c < 0x20 || c == 0x7F; }

// Where an escape sequence that starts at text[i] (an ESC) ends: the index
// after its last byte. An unfinished sequence runs to the end of text.
size_t skipEscape(std::string_view text, size_t i) {
  const auto at = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
  size_t k = i + 1;
  if (k >= text.size()) return k;
  const uint8_t kind = at(k++);
  if (kind == '[') {
    // CSI: parameters and intermediates, then one final byte.
    while (k < text.size() && at(k) >= 0x20 && at(k) <= 0x3F) ++k;
    return k < text.size() && at(k) >= 0x40 && at(k) <= 0x7E ? k + 1 : k;
  }
  if (kind == ']' || kind == 'P' || kind == 'X' || kind == '^' || kind == '_') {
    // A string (OSC, DCS, SOS, PM, APC) up to BEL or ESC '\'.
    for (; k < text.size(); ++k) {
      if (at(k) == kBell) return k + 1;
      if (at(k) == kEscape) return k + 1 < text.size() && text[k + 1] == '\\' ? k + 2 : k;
    }
    return k;
  }
  // Two- or three-byte sequences: intermediates, then one final byte.
  k = i + 1;
  while (k < text.size() && at(k) >= 0x20 && at(k) <= 0x2F) ++k;
  return k < text.size() && at(k) >= 0x30 && at(k) <= 0x7E ? k + 1 : k;
}

}  // namespace

int legacyCodePage(Language language) {
  switch (language) {
    case Language::korean: return 949;
    case Language::japanese: return 932;
    case Language::traditionalChinese: return 950;
    case Language::simplifiedChinese: return 936;
    case Language::usEnglish: return 1252;
  }
  return 1252;
}

std::string decodeOperatorText(std::string_view bytes, Language language) {
  std::string_view whole = bytes.substr(0, withoutCutUtf8Tail(bytes));
  if (isValidUtf8(whole)) return std::string(whole);
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 2);
  if (appendFromCodePage(legacyCodePage(language), bytes, &out)) return out;
  // No converter at all: the ASCII part is still worth showing.
  out.clear();
  for (char c : bytes) out.push_back(static_cast<uint8_t>(c) < 0x80 ? c : '?');
  return out;
}

std::string withoutControls(std::string_view text) {
  // Checked first so that legacy double-byte text, whose trail bytes may
  // look like C1 controls in UTF-8, keeps them.
  const bool utf8 = isValidUtf8(text);
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const uint8_t c = static_cast<uint8_t>(text[i]);
    if (c == kEscape) {
      i = skipEscape(text, i);
    } else if (c == '\r') {
      out.push_back('\n');
      i += i + 1 < text.size() && text[i + 1] == '\n' ? 2 : 1;
    } else if (c == '\n' || c == '\t') {
      out.push_back(static_cast<char>(c));
      ++i;
    } else if (isC0(c)) {
      ++i;
    } else if (utf8 && c == 0xC2 && i + 1 < text.size() &&
               static_cast<uint8_t>(text[i + 1]) <= 0x9F) {
      // U+0080..U+009F; U+009B is CSI in 8-bit form, with parameters after it.
      if (static_cast<uint8_t>(text[i + 1]) == 0x9B) {
        i += 2;
        while (i < text.size() && static_cast<uint8_t>(text[i]) >= 0x20 &&
               static_cast<uint8_t>(text[i]) <= 0x3F) ++i;
        if (i < text.size() && static_cast<uint8_t>(text[i]) >= 0x40 &&
            static_cast<uint8_t>(text[i]) <= 0x7E) ++i;
      } else {
        i += 2;
      }
    } else {
      out.push_back(static_cast<char>(c));
      ++i;
    }
  }
  return out;
}

}  // namespace corvanth
