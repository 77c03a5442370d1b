// Code-page conversion on Linux: glibc iconv into UTF-8, in pieces, so a
// long text never needs a second buffer of its own size.
#include <iconv.h>

#include <cerrno>
#include <cstdio>

#include "platform/text_encoding.h"

namespace corvanth {

bool appendFromCodePage(int codePage, std::string_view text, std::string* out) {
  char name[16];
  std::snprintf(name, sizeof name, "CP%d", codePage);
  iconv_t cd = ::iconv_open("UTF-8", name);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;

  char* in = const_cast<char*>(text.data());  // iconv does not write its input
  size_t inLeft = text.size();
  char chunk[4096];
  while (inLeft > 0) {
    char* to = chunk;
    size_t toLeft = sizeof chunk;
    size_t r = ::iconv(cd, &in, &inLeft, &to, &toLeft);
    out->append(chunk, static_cast<size_t>(to - chunk));
    if (r != static_cast<size_t>(-1) || errno == E2BIG) continue;
    if (errno == EINVAL) break;  // a character cut short at the end
    // EILSEQ: a byte that starts no character of this code page.
    out->push_back('?');
    ++in;
    --inLeft;
  }
  ::iconv_close(cd);
  return true;
}

}  // namespace corvanth
