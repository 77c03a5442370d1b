// Code-page text on Windows: the controls take 8-bit text in the system
// code page, which is the operator's legacy code page on a player's machine
// of that language, so the bytes are shown as they are.
#include "platform/text_encoding.h"

namespace corvanth {

bool appendFromCodePage(int codePage, std::string_view text, std::string* out) {
  (void)codePage;
  out->append(text.data(), text.size());
  return true;
}

}  // namespace corvanth
