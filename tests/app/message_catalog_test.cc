// The message catalog: cache, missing numbers, the 255-byte cut, the tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>

#include "client/message_catalog.h"

namespace corvanth {
namespace {

constexpr Language kLanguages[] = {Language::korean, Language::japanese,
                                   Language::traditionalChinese, Language::simplifiedChinese,
                                   Language::usEnglish};

// The catalog hands out pointers into its cache, so asking for 22 and 23 in between must not move
// the text of 21; a pointer given out earlier stays valid as the cache grows. Three different
// numbers leave three entries.
TEST(MessageCatalog, CachedTextKeepsItsAddress) {
  MessageCatalog catalog(Language::korean);
  const char* first = catalog.message(21);
  EXPECT_STREQ(first, "패치 작업 완료");
  catalog.message(22);
  catalog.message(23);
  EXPECT_EQ(catalog.message(21), first);
  EXPECT_EQ(catalog.cachedCount(), 3u);
}

// Numbers with no text, including 0 and -1, give "No MSG" on every call and leave the cache empty,
// so a missing number is never stored.
TEST(MessageCatalog, NumberWithoutTextIsNoMsgAndNotCached) {
  for (Language language : kLanguages) {
    MessageCatalog catalog(language);
    for (int number : {11, 5, 99, 0, -1}) {
      EXPECT_STREQ(catalog.message(number), "No MSG") << number;
      EXPECT_STREQ(catalog.message(number), "No MSG") << number;
    }
    EXPECT_EQ(catalog.cachedCount(), 0u);
  }
}

// A source that knows two numbers and counts how often it is asked.
class CountingSource : public MessageSource {
 public:
  // Copies at most size - 1 bytes and always ends the buffer with a terminator. Any number but 21
  // or 14 gives an empty text and returns 0, which the catalog reads as a missing text.
  size_t load(int number, char* buffer, size_t size) override {
    ++asked;
    const char* text = number == 21 ? "done (source)" : number == 14 ? "close (source)" : "";
    size_t n = std::min(std::char_traits<char>::length(text), size - 1);
    std::copy(text, text + n, buffer);
    buffer[n] = '\0';
    return n;
  }
  int asked = 0;
};

TEST(MessageCatalog, SourceReplacesTheEmbeddedTables) {
  CountingSource source;
  MessageCatalog catalog(Language::korean);
  catalog.setSource(&source);
  const char* done = catalog.message(21);
  EXPECT_STREQ(done, "done (source)");
  EXPECT_EQ(catalog.message(21), done);  // cached: the source is not asked again
  EXPECT_EQ(source.asked, 1);
  EXPECT_STREQ(catalog.message(11), "No MSG");
  EXPECT_STREQ(catalog.message(11), "No MSG");
  // One load for 21, then one for each of the two calls with 11, since nothing was cached for it:
  // 1 + 2 = 3.
  EXPECT_EQ(source.asked, 3);  // a missing text is asked for every time
  EXPECT_EQ(catalog.cachedCount(), 1u);
}

// At most 255 bytes are kept, and the cut backs off to the start of any UTF-8 sequence it would
// split. For example, 253 'a' plus a three-byte character is 256 bytes. Keeping 255 would end two
// bytes into the character, so only 253 bytes stay. With 252 'a' the character ends exactly at
// byte 255 and stays whole.
TEST(MessageCatalog, CutAt255BytesNeverInsideAUtf8Sequence) {
  const std::string hangul = "한";  // three bytes
  struct Case {
    std::string text;
    size_t kept;
  };
  const Case cases[] = {
      {std::string(255, 'a'), 255},                // exactly 255: whole
      {std::string(256, 'a'), 255},                // one more: cut
      {std::string(252, 'a') + hangul, 255},       // ends on a whole sequence
      {std::string(253, 'a') + hangul, 253},       // would end inside it
      {std::string(254, 'a') + hangul + "b", 254},
      {"", 0},
  };
  for (const Case& c : cases) {
    char buffer[MessageCatalog::kBufferSize];
    // The return value is the count of bytes kept, and the buffer must hold exactly that prefix.
    size_t n = copyMessageText(c.text, buffer, sizeof buffer);
    EXPECT_EQ(n, c.kept) << c.text.size();
    EXPECT_EQ(std::string(buffer), c.text.substr(0, c.kept));
  }
}

// Counts "%s" and every other conversion a format would perform.
void countConversions(const std::string& text, int* strings, int* others) {
  *strings = *others = 0;
  // Each '%' is read together with the character after it and both are skipped. "%s" counts as a
  // string, "% " counts as nothing, and anything else counts as another conversion, even a second
  // '%'. A lone '%' as the last character is never counted, because the loop stops one short of
  // the end.
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != '%') continue;
    if (text[i + 1] == 's') {
      ++*strings;
    } else if (text[i + 1] != ' ') {
      ++*others;
    }
    ++i;
  }
}

// For 6 to 34, every language needs a text shorter than 255 bytes, so it is never cut, and number
// 11 has none. The count of %s must match Korean's. The eight numbers in kFormats take one %s each
// and no other conversion; the rest take no %s.
TEST(MessageTables, EveryLanguageHasNumbers6To34Except11WithKoreanArguments) {
  const int kFormats[] = {10, 23, 24, 25, 26, 27, 29, 30};  // one file name each
  for (Language language : kLanguages) {
    for (int number = 6; number <= 34; ++number) {
      char buffer[MessageCatalog::kBufferSize];
      char korean[MessageCatalog::kBufferSize];
      size_t n = loadMessageString(language, number, buffer, sizeof buffer);
      // The Korean table is the reference for how many arguments each text takes.
      loadMessageString(Language::korean, number, korean, sizeof korean);
      if (number == 11) {
        EXPECT_EQ(n, 0u);
        continue;
      }
      ASSERT_GT(n, 0u) << static_cast<int>(language) << " " << number;
      // A text of 255 bytes or more would lose its end in copyMessageText.
      EXPECT_LT(n, 255u) << "text would be cut: " << number;
      int strings = 0, others = 0, koreanStrings = 0, koreanOthers = 0;
      countConversions(buffer, &strings, &others);
      countConversions(korean, &koreanStrings, &koreanOthers);
      EXPECT_EQ(strings, koreanStrings) << static_cast<int>(language) << " " << number;
      bool isFormat = std::find(std::begin(kFormats), std::end(kFormats), number) !=
                      std::end(kFormats);
      EXPECT_EQ(strings, isFormat ? 1 : 0) << number;
      if (isFormat) {
        EXPECT_EQ(others, 0) << number;
      }
    }
  }
}

// The texts that say what went wrong and what to do: in every language, with
// the arguments of the English table and nothing but %s conversions.
TEST(MessageTables, EveryLanguageHasTheFailureTexts35To50) {
  for (Language language : kLanguages) {
    for (int number = 35; number <= 50; ++number) {
      char buffer[MessageCatalog::kBufferSize];
      char english[MessageCatalog::kBufferSize];
      size_t n = loadMessageString(language, number, buffer, sizeof buffer);
      // Texts 35 to 50 are checked against the English table instead of the Korean one.
      loadMessageString(Language::usEnglish, number, english, sizeof english);
      ASSERT_GT(n, 0u) << static_cast<int>(language) << " " << number;
      EXPECT_LT(n, 255u) << "text would be cut: " << number;
      int strings = 0, others = 0, englishStrings = 0, englishOthers = 0;
      countConversions(buffer, &strings, &others);
      countConversions(english, &englishStrings, &englishOthers);
      EXPECT_EQ(strings, englishStrings) << static_cast<int>(language) << " " << number;
      EXPECT_EQ(others, 0) << static_cast<int>(language) << " " << number;
    }
  }
}

// Japanese and both Chinese tables give the English text for 34. Its "20% " counts as no
// conversion in countConversions.
TEST(MessageTables, Number34OutsideKoreanAndEnglishReadsAsGiven) {
  for (Language language :
       {Language::japanese, Language::traditionalChinese, Language::simplifiedChinese}) {
    MessageCatalog catalog(language);
    EXPECT_STREQ(catalog.message(34),
                 "Over 20% of free space found in data file. Do you want to repack resouce "
                 "files..?");
  }
  EXPECT_STREQ(MessageCatalog(Language::korean).message(34),
               "20% 이상 공간이 낭비되고 있습니다. 팩을 새로 만드시겠습니까..?");
}

TEST(Language, FromLocaleName) {
  struct Case {
    const char* locale;
    Language language;
  };
  const Case cases[] = {
      {"ko_KR.UTF-8", Language::korean},          {"ja_JP.UTF-8", Language::japanese},
      {"zh_TW.UTF-8", Language::traditionalChinese}, {"zh_HK", Language::traditionalChinese},
      {"zh_CN.UTF-8", Language::simplifiedChinese}, {"zh_SG", Language::simplifiedChinese},
      {"en_US.UTF-8", Language::usEnglish},       {"C", Language::usEnglish},
      {"de_DE", Language::usEnglish},
  };
  // zh_HK maps to traditional Chinese and zh_SG to simplified. Any locale not recognised, such as
  // C or de_DE, falls back to US English.
  for (const Case& c : cases) EXPECT_EQ(languageFromLocaleName(c.locale), c.language) << c.locale;
}

}  // namespace
}  // namespace corvanth
