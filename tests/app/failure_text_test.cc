// The one table from what failed and why to the player's text: every kind
// leads to a text that names the real cause, in every language.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "client/failure_text.h"
#include "client/message_catalog.h"

namespace corvanth {
namespace {

struct Row {
  FailureSubject subject;
  FailureKind kind;
  int message;
};

constexpr FailureSubject kSubjects[] = {FailureSubject::archive, FailureSubject::patchFile,
                                        FailureSubject::packageFile, FailureSubject::versionFile,
                                        FailureSubject::webFile};

// The rows whose cause is the same wherever it happens, then each subject's own.
const Row kRows[] = {
    {FailureSubject::archive, FailureKind::noSpace, 101},
    {FailureSubject::archive, FailureKind::ioError, 102},
    {FailureSubject::archive, FailureKind::readOnly, 103},
    {FailureSubject::archive, FailureKind::refusedPath, 104},
    {FailureSubject::archive, FailureKind::missing, 38},
    {FailureSubject::archive, FailureKind::damaged, 39},
    {FailureSubject::patchFile, FailureKind::tooLarge, 100},
    {FailureSubject::patchFile, FailureKind::noSpace, 101},
    {FailureSubject::patchFile, FailureKind::ioError, 102},
    {FailureSubject::patchFile, FailureKind::mismatch, 105},
    {FailureSubject::patchFile, FailureKind::serverRefused, 106},
    {FailureSubject::patchFile, FailureKind::damaged, 107},
    {FailureSubject::patchFile, FailureKind::noAnswer, 42},
    {FailureSubject::patchFile, FailureKind::missing, 42},
    {FailureSubject::packageFile, FailureKind::damaged, 108},
    {FailureSubject::packageFile, FailureKind::refusedPath, 104},
    {FailureSubject::packageFile, FailureKind::noSpace, 101},
    {FailureSubject::packageFile, FailureKind::readOnly, 103},
    {FailureSubject::packageFile, FailureKind::ioError, 102},
    {FailureSubject::versionFile, FailureKind::noSpace, 101},
    {FailureSubject::versionFile, FailureKind::ioError, 102},
    {FailureSubject::webFile, FailureKind::tooLarge, 100},
    {FailureSubject::webFile, FailureKind::ioError, 102},
    {FailureSubject::webFile, FailureKind::noAnswer, 35},
};

TEST(FailureText, EachKindLeadsToTheTextOfItsCause) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(std::string(failureKindName(row.kind)) + " of subject " +
                 std::to_string(static_cast<int>(row.subject)));
    EXPECT_EQ(failureMessage(row.subject, row.kind), row.message);
  }
}

// The faults the table exists for: a full disk is never "damaged", a write
// error never "free some space", a file the server got wrong never the
// connection, a refused path never the disk.
TEST(FailureText, NoCauseBorrowsAnothersText) {
  for (FailureSubject subject : kSubjects) {
    SCOPED_TRACE(static_cast<int>(subject));
    EXPECT_NE(failureMessage(subject, FailureKind::noSpace), 39);
    EXPECT_NE(failureMessage(subject, FailureKind::ioError), 44);  // "free some disk space"
    EXPECT_NE(failureMessage(subject, FailureKind::ioError), 43);
    EXPECT_NE(failureMessage(subject, FailureKind::mismatch), 42);
    EXPECT_NE(failureMessage(subject, FailureKind::tooLarge), 42);
    EXPECT_NE(failureMessage(subject, FailureKind::refusedPath), 43);
    EXPECT_NE(failureMessage(subject, FailureKind::damaged), 101);
  }
}

// Every text the table can give exists in every language and takes the
// file's name as its one argument.
TEST(FailureText, EveryTextTakesTheNameInEveryLanguage) {
  const Language languages[] = {Language::korean, Language::japanese,
                                Language::traditionalChinese, Language::simplifiedChinese,
                                Language::usEnglish};
  for (int kind = 0; kind <= static_cast<int>(FailureKind::serverRefused); ++kind) {
    for (FailureSubject subject : kSubjects) {
      const int number = failureMessage(subject, static_cast<FailureKind>(kind));
      if (number == 35) continue;  // the web server's text names no file
      for (Language language : languages) {
        char text[MessageCatalog::kBufferSize];
        ASSERT_GT(loadMessageString(language, number, text, sizeof text), 0u) << number;
        const char* first = std::strstr(text, "%s");
        ASSERT_NE(first, nullptr) << number;
        EXPECT_EQ(std::strstr(first + 2, "%"), nullptr) << number;
      }
    }
  }
}

}  // namespace
}  // namespace corvanth
