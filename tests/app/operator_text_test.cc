// Notices decoded once, where they come in: UTF-8 stays, anything else is
// read in the legacy code page of the player's language, and the result is
// UTF-8 on every edition.
#include "client/operator_text.h"

#include <gtest/gtest.h>

#include <string>

namespace corvanth {
namespace {

struct NoticeCase {
  const char* what;
  Language language;
  std::string bytes;     // as the operator saved the file
  std::string expected;  // UTF-8
};

class OperatorTextTest : public testing::TestWithParam<NoticeCase> {};

TEST_P(OperatorTextTest, DecodesToUtf8) {
  const NoticeCase& c = GetParam();
  EXPECT_EQ(decodeOperatorText(c.bytes, c.language), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Notices, OperatorTextTest,
    testing::Values(
        // Saved as UTF-8, with characters no single legacy code page holds.
        NoticeCase{"Utf8InKorean", Language::korean, "Mise à jour — 업데이트 ✓",
                   "Mise à jour — 업데이트 ✓"},
        NoticeCase{"Utf8InEnglish", Language::usEnglish, "Mise à jour", "Mise à jour"},
        NoticeCase{"Cp949", Language::korean,
                   "\x5B\xB0\xF8\xC1\xF6\x5D\x20\xBE\xF7\xB5\xA5\xC0\xCC\xC6\xAE",
                   "[공지] 업데이트"},
        NoticeCase{"Cp932", Language::japanese,
                   "\x82\xA8\x92\x6D\x82\xE7\x82\xB9\x81\x45\x8D\x58\x90\x56", "お知らせ・更新"},
        NoticeCase{"Cp950", Language::traditionalChinese, "\xA4\xBD\xA7\x69\xA7\xF3\xB7\x73",
                   "公告更新"},
        NoticeCase{"Cp936", Language::simplifiedChinese, "\xB9\xAB\xB8\xE6\xB8\xFC\xD0\xC2",
                   "公告更新"},
        NoticeCase{"Cp1252", Language::usEnglish,
                   "\x4D\x69\x73\x65\x20\xE0\x20\x6A\x6F\x75\x72\x20\x97\x20\xE9\x74\xE9",
                   "Mise à jour — été"},
        // Cut at the size limit: the half character goes, in either encoding.
        NoticeCase{"Cp949CutShort", Language::korean, "\xB0\xF8\xC1", "공"},
        NoticeCase{"Utf8CutShort", Language::korean, "공\xEC\xA7", "공"}),
    [](const testing::TestParamInfo<NoticeCase>& info) { return info.param.what; });

}  // namespace
}  // namespace corvanth
