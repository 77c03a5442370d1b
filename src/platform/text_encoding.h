// Text of other programs (the operator's notices) turned into the program's
// own text, which is UTF-8 on every edition.
#ifndef CORVANTH_PLATFORM_TEXT_ENCODING_H_
#define CORVANTH_PLATFORM_TEXT_ENCODING_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace corvanth {

// True when text is well-formed UTF-8: no overlong forms, no surrogates,
// nothing above U+10FFFF, no sequence cut short.
bool isValidUtf8(std::string_view text);

// The length of text without a multi-byte sequence cut short at its end,
// as a read that stops at a size limit leaves one.
size_t withoutCutUtf8Tail(std::string_view text);

// Converts text written in the Windows code page codePage (949, 932, 950,
// 936, 1252) into UTF-8 and appends it to out. A character that cannot be
// converted becomes '?', and a multi-byte character cut short at the end is
// dropped. False when the code page is not available at all.
//
// posix/text_encoding_posix.cc: glibc iconv.
// win32/text_encoding_windows.cc: MultiByteToWideChar, then UTF-16 to UTF-8.
bool appendFromCodePage(int codePage, std::string_view text, std::string* out);

}  // namespace corvanth

#endif  // CORVANTH_PLATFORM_TEXT_ENCODING_H_
