// Text that comes from the servers (the operator's notices, patch names)
// made fit to show: decoded into the controls' encoding and stripped of
// anything a terminal or a control would act on.
#ifndef CORVANTH_CLIENT_OPERATOR_TEXT_H_
#define CORVANTH_CLIENT_OPERATOR_TEXT_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "client/message_catalog.h"

namespace corvanth {

// The longest notice shown; the rest of a longer file is never read.
constexpr size_t kNoticeLimit = size_t{1} << 20;

// The Windows code page an operator writing in language saves text in:
// 949 Korean, 932 Japanese, 950 Traditional and 936 Simplified Chinese,
// 1252 otherwise.
int legacyCodePage(Language language);

// bytes as the controls' text: kept as they are when they are valid UTF-8,
// otherwise read in the legacy code page of language. A multi-byte
// character cut short at the end (a notice cut at the limit) is dropped.
std::string decodeOperatorText(std::string_view bytes, Language language);

// text without control characters other than line feeds and tabs: escape
// and control sequences go whole (CSI, OSC, DCS and the like), a carriage
// return becomes a line feed (a CR LF pair one line feed), and in UTF-8
// text the C1 controls U+0080..U+009F go too.
std::string withoutControls(std::string_view text);

}  // namespace corvanth

#endif  // CORVANTH_CLIENT_OPERATOR_TEXT_H_
