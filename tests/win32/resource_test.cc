// The compiled resources of corvanth-patch.exe, linked into this test too:
// the string tables hold the message tables' texts in all five languages,
// dialog 126 has the same layout in each, and the icon, the manifest and the
// version are there.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "client/message_catalog.h"
#include "frontend/win32/string_table_source.h"

namespace corvanth {
namespace {

// Checks the resources linked into this test binary: the string tables, dialog 126, the icon, the
// manifest and the version. Each row of kLanguages drives two parameterized suites. StringTable
// reads each RT_STRING block by hand in that row's language and compares it with
// loadMessageString, number by number. DialogTemplate walks dialog 126 with TemplateReader and
// checks the header, the font and each control against kControls. The font and the text of button
// 2 come from the row. StringTableSource is checked against LoadStringW's own text after it is cut
// by copyMessageText, and the last test only looks for resources and a few marker strings.
struct LanguageCase {
  const char* name;
  Language language;
  LANGID id;
  const wchar_t* fontFace;
  BYTE charset;
  const wchar_t* closeText;
};

// The charset byte is compared with the one in the template's font record (129 is HANGEUL_CHARSET,
// 1 is DEFAULT_CHARSET). closeText is the expected text of IDCANCEL, whose row in kControls has a
// null text.
const LanguageCase kLanguages[] = {
    {"Korean", Language::korean, MAKELANGID(LANG_KOREAN, SUBLANG_KOREAN), L"굴림", 129, L"종 료"},
    {"Japanese", Language::japanese, MAKELANGID(LANG_JAPANESE, SUBLANG_JAPANESE_JAPAN),
     L"MS UI Gothic", 128, L"終了"},
    {"TraditionalChinese", Language::traditionalChinese,
     MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_TRADITIONAL), L"新細明體", 136, L"結束"},
    {"SimplifiedChinese", Language::simplifiedChinese,
     MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED), L"宋体", 134, L"结束"},
    {"English", Language::usEnglish, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
     L"MS Shell Dlg", 1, L"Exit"},
};

// gtest uses this to print a case by its name alone, not as raw struct bytes.
void PrintTo(const LanguageCase& c, std::ostream* out) { *out << c.name; }

// The message numbers the tests look at; the tables may grow past 34.
constexpr int kHighestNumberChecked = 200;

// The image holding the resources: this test, linked with the same objects.
HMODULE patchExe() { return GetModuleHandleA(nullptr); }

// One resource's bytes in exactly the given language; empty when absent.
std::vector<BYTE> resourceBytes(LPCWSTR type, LPCWSTR name, LANGID language) {
  HMODULE module = patchExe();
  // The lookup asks for this one language id, so the tests see the resource of that language
  // itself and can tell when one is missing.
  HRSRC found = FindResourceExW(module, type, name, language);
  if (found == nullptr) return {};
  HGLOBAL loaded = LoadResource(module, found);
  const BYTE* data = static_cast<const BYTE*>(LockResource(loaded));
  if (data == nullptr) return {};
  return std::vector<BYTE>(data, data + SizeofResource(module, found));
}

// String number of a language's table: the 16 counted strings of block
// number / 16 + 1. found is false when the table holds no text for it.
std::wstring stringResource(LANGID language, int number, bool* found) {
  *found = false;
  // Each RT_STRING block holds 16 strings and block ids start at 1. For example, number 22 lives
  // in block 2 (22 / 16 + 1) at index 6 (22 % 16).
  std::vector<BYTE> block =
      resourceBytes(reinterpret_cast<LPCWSTR>(RT_STRING), MAKEINTRESOURCEW(number / 16 + 1), language);
  std::vector<wchar_t> units(block.size() / 2);
  if (!units.empty()) std::memcpy(units.data(), block.data(), units.size() * 2);
  size_t at = 0;
  // Each entry is a length word followed by that many UTF-16 units, and an absent string is a
  // single zero word. Reaching index 6 therefore skips six such entries.
  for (int i = 0; i < number % 16; ++i) {
    if (at >= units.size()) return {};
    at += 1 + units[at];
  }
  // A zero length, an index past the block, or a length running past the block's end all count as
  // no text, so found stays false.
  if (at >= units.size() || units[at] == 0 || units.size() - at - 1 < units[at]) return {};
  *found = true;
  return std::wstring(units.data() + at + 1, units[at]);
}

std::wstring fromUtf8(const std::string& text) {
  // An empty input returns early, because a zero-length conversion call fails. With
  // MB_ERR_INVALID_CHARS, malformed UTF-8 gives n = 0 and so an empty result, which then differs
  // from the resource text.
  if (text.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                              static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                      out.data(), n);
  return out;
}

std::string toCodePage(UINT codePage, const std::wstring& text) {
  // Same pattern for the other direction. An empty text returns early, and any failed conversion
  // yields an empty string.
  if (text.empty()) return {};
  int n = WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr,
                              0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                      nullptr, nullptr);
  return out;
}

// The text of number in the message table the build embeds; false when none.
bool tableText(Language language, int number, std::wstring* text) {
  std::vector<char> buffer(8192);
  // n is the number of bytes copied, so an empty message and a missing one both give false.
  size_t n = loadMessageString(language, number, buffer.data(), buffer.size());
  *text = fromUtf8(std::string(buffer.data(), n));
  return n > 0;
}

class StringTable : public testing::TestWithParam<LanguageCase> {};

TEST_P(StringTable, HoldsExactlyTheMessageTable) {
  ASSERT_NE(patchExe(), nullptr);
  const LanguageCase& c = GetParam();
  int defined = 0;
  // Numbers the table lacks must be absent from the resource too. Then expected and actual are
  // both empty and still compare equal.
  for (int number = 0; number <= kHighestNumberChecked; ++number) {
    std::wstring expected;
    bool inTable = tableText(c.language, number, &expected);
    bool found = false;
    std::wstring actual = stringResource(c.id, number, &found);
    EXPECT_EQ(found, inTable) << "number " << number;
    EXPECT_TRUE(actual == expected) << "number " << number << ": the text differs";
    if (inTable) ++defined;
  }
  // 6 to 34 without 11, at least.
  EXPECT_GE(defined, 28);
  // Set to true first, so the check below only passes if stringResource itself clears it.
  bool found = true;
  stringResource(c.id, 11, &found);
  EXPECT_FALSE(found) << "number 11 is never defined";
}

// The generator names each instance after the language, e.g.
// …/StringTable.HoldsExactlyTheMessageTable/Korean.
INSTANTIATE_TEST_SUITE_P(AllLanguages, StringTable, testing::ValuesIn(kLanguages),
                         [](const testing::TestParamInfo<LanguageCase>& info) {
                           return std::string(info.param.name);
                         });

// What the catalog gets on this machine: the UTF-16 text of the user's
// language as UTF-8, whatever the ANSI code page, cut to 255 bytes at the
// start of a character.
TEST(StringTableSource, GivesTheUsersTableInUtf8) {
  ASSERT_NE(patchExe(), nullptr);
  StringTableSource source(patchExe());
  for (int number = 6; number <= 97; ++number) {
    wchar_t* wide = nullptr;
    // With a buffer size of 0, LoadStringW stores a pointer to the resource's own text and returns
    // its length, so the text is not cut short. The language is the one LoadStringW picks for this
    // thread.
    int length = LoadStringW(patchExe(), static_cast<UINT>(number),
                             reinterpret_cast<LPWSTR>(&wide), 0);
    std::string utf8 = toCodePage(CP_UTF8, std::wstring(wide != nullptr ? wide : L"",
                                                         static_cast<size_t>(length)));
    char expected[MessageCatalog::kBufferSize];
    // The expected bytes go through the same copyMessageText cut as the source, so the 255-byte
    // limit is applied identically on both sides.
    size_t expectedLength = copyMessageText(utf8, expected, sizeof expected);
    char buffer[MessageCatalog::kBufferSize];
    size_t n = source.load(number, buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer, n), std::string(expected, expectedLength)) << "number " << number;
    // Among 6 to 34, only number 11 may load nothing.
    if (number <= 34) EXPECT_EQ(n == 0, number == 11) << "number " << number;
  }
  MessageCatalog catalog(Language::usEnglish);
  catalog.setSource(&source);
  // A number the source lacks gets the catalog's "No MSG" text, and the assertion below checks
  // that its cache count stays at zero.
  EXPECT_STREQ(catalog.message(11), "No MSG");
  EXPECT_EQ(catalog.cachedCount(), 0u);
}

// A bounds-checked reader of a dialog template.
class TemplateReader {
 public:
  // Holds a reference, so the vector must outlive the reader.
  explicit TemplateReader(const std::vector<BYTE>& bytes) : bytes_(bytes) {}
  bool ok() const { return ok_; }
  // Every read returns 0 once ok_ is false, and ok_ never turns true again. A test can therefore
  // read the whole template and check ok() once at the end.
  uint16_t word() {
    uint16_t v = 0;
    take(&v, 2);
    return v;
  }
  uint32_t dword() {
    uint32_t v = 0;
    take(&v, 4);
    return v;
  }
  uint8_t byte() {
    uint8_t v = 0;
    take(&v, 1);
    return v;
  }
  int16_t coordinate() { return static_cast<int16_t>(word()); }
  std::wstring text() {
    std::wstring out;
    // Reads UTF-16 units up to a terminating zero, stopping early if the bytes run out.
    for (uint16_t c = word(); ok_ && c != 0; c = word()) out.push_back(static_cast<wchar_t>(c));
    return out;
  }
  // A name or a number: 0 none, 0xFFFF then a number, else a text.
  std::wstring nameOrOrdinal(uint16_t* ordinal) {
    *ordinal = 0;
    if (!ok_ || bytes_.size() - at_ < 2) {
      ok_ = false;
      return {};
    }
    // Peeks at the first word without consuming it, so that text() reads it again as the first
    // character of a name.
    uint16_t first = static_cast<uint16_t>(bytes_[at_] | (bytes_[at_ + 1] << 8));
    if (first == 0) {
      at_ += 2;
      return {};
    }
    if (first == 0xFFFF) {
      at_ += 2;
      *ordinal = word();
      return {};
    }
    return text();
  }
  // DLGITEMTEMPLATEEX records start on 4-byte boundaries. For example, an offset of 37 becomes 40.
  void alignToDword() { at_ = (at_ + 3) & ~size_t{3}; }
  void skip(size_t n) {
    if (bytes_.size() - at_ < n) ok_ = false; else at_ += n;
  }

 private:
  void take(void* out, size_t n) {
    // The at_ > size check is needed because alignToDword can move at_ past the end.
    if (!ok_ || at_ > bytes_.size() || bytes_.size() - at_ < n) {
      ok_ = false;
      return;
    }
    std::memcpy(out, bytes_.data() + at_, n);
    at_ += n;
  }
  const std::vector<BYTE>& bytes_;
  size_t at_ = 0;
  bool ok_ = true;
};

// A control's class: a system class by its number or by its name.
struct ControlClass {
  // The progress bar has no predefined class number, so its template entry names the class
  // instead.
  uint16_t ordinal;  // 0: known by name only
  const wchar_t* name;
};
constexpr ControlClass kButtonClass = {0x0080, L"Button"};
constexpr ControlClass kEditClass = {0x0081, L"Edit"};
constexpr ControlClass kStaticClass = {0x0082, L"Static"};
constexpr ControlClass kProgressClass = {0, L"msctls_progress32"};

struct ControlCase {
  uint32_t id;
  ControlClass controlClass;
  uint32_t style;
  int16_t x, y, width, height;
  const wchar_t* text;  // null: button 2's text of the language
};

// Controls 1006 and 1007 leave out WS_VISIBLE in the table below, so they start hidden.
constexpr uint32_t kChild = WS_CHILD | WS_VISIBLE;
// Template order, which is also the tab order.
const ControlCase kControls[] = {
    {1010, kStaticClass, kChild | SS_LEFT | SS_CENTERIMAGE, 4, 4, 140, 15, L""},
    {1005, kEditClass, kChild | ES_MULTILINE | ES_READONLY | WS_BORDER | WS_VSCROLL, 3, 20, 250,
     150, L""},
    {1000, kStaticClass, kChild | SS_LEFT, 3, 178, 250, 10, L" "},
    {1001, kProgressClass, kChild | PBS_SMOOTH | WS_BORDER, 3, 194, 250, 9, L"Progress1"},
    {1006, kStaticClass, WS_CHILD | SS_LEFT, 3, 210, 33, 9, L"RestTime"},
    {1004, kStaticClass, kChild | SS_LEFT, 45, 211, 100, 8, L" "},
    {1007, kStaticClass, WS_CHILD | SS_LEFT, 3, 232, 30, 12, L"Speed"},
    {1003, kStaticClass, kChild | SS_LEFT, 45, 232, 100, 12, L" "},
    {IDOK, kButtonClass, kChild | BS_DEFPUSHBUTTON | WS_TABSTOP, 148, 220, 50, 14, L"Ok"},
    {IDCANCEL, kButtonClass, kChild | BS_PUSHBUTTON | WS_TABSTOP, 202, 220, 50, 14, nullptr},
};

class DialogTemplate : public testing::TestWithParam<LanguageCase> {};

TEST_P(DialogTemplate, HasTheLayoutOfDialog126) {
  ASSERT_NE(patchExe(), nullptr);
  const LanguageCase& c = GetParam();
  std::vector<BYTE> bytes =
      resourceBytes(reinterpret_cast<LPCWSTR>(RT_DIALOG), MAKEINTRESOURCEW(126), c.id);
  ASSERT_FALSE(bytes.empty()) << "no dialog 126";
  TemplateReader in(bytes);
  // A DLGTEMPLATEEX starts with version 1 and signature 0xFFFF. Then come the help id, the
  // extended style, the style, the item count, x, y, cx, cy, the menu, the class and the title.
  EXPECT_EQ(in.word(), 1);       // DLGTEMPLATEEX
  EXPECT_EQ(in.word(), 0xFFFF);
  in.dword();                    // help id
  EXPECT_EQ(in.dword(), 0u);     // extended style
  EXPECT_EQ(in.dword(), static_cast<uint32_t>(DS_SETFONT | DS_MODALFRAME | DS_CENTER | WS_POPUP |
                                              WS_CAPTION | WS_SYSMENU));
  uint16_t count = in.word();
  EXPECT_EQ(in.coordinate(), 0);
  EXPECT_EQ(in.coordinate(), 0);
  EXPECT_EQ(in.coordinate(), 255);
  EXPECT_EQ(in.coordinate(), 249);
  uint16_t ordinal;
  EXPECT_EQ(in.nameOrOrdinal(&ordinal), L"");  // no menu
  EXPECT_EQ(in.nameOrOrdinal(&ordinal), L"");  // the dialog class
  EXPECT_TRUE(in.text() == L"Patch client");
  // DS_SETFONT adds the point size, weight, italic flag, charset and face name, in that order.
  EXPECT_EQ(in.word(), 9);  // points
  in.word();                // weight
  in.byte();                // italic
  EXPECT_EQ(in.byte(), c.charset);
  EXPECT_TRUE(in.text() == c.fontFace) << "font face";
  // This is an ASSERT, so a wrong count stops the test before kControls is walked against the
  // wrong items.
  ASSERT_EQ(count, std::size(kControls));
  for (const ControlCase& want : kControls) {
    in.alignToDword();
    in.dword();  // help id
    EXPECT_EQ(in.dword(), 0u) << want.id;
    EXPECT_EQ(in.dword(), want.style) << want.id;
    EXPECT_EQ(in.coordinate(), want.x) << want.id;
    EXPECT_EQ(in.coordinate(), want.y) << want.id;
    EXPECT_EQ(in.coordinate(), want.width) << want.id;
    EXPECT_EQ(in.coordinate(), want.height) << want.id;
    EXPECT_EQ(in.dword(), want.id);
    std::wstring className = in.nameOrOrdinal(&ordinal);
    // A class may be given as a system atom or as a name. Names are compared case-insensitively.
    bool sameClass = ordinal != 0 ? ordinal == want.controlClass.ordinal
                                  : lstrcmpiW(className.c_str(), want.controlClass.name) == 0;
    EXPECT_TRUE(sameClass) << want.id;
    // The title is also read as a name or ordinal, and an ordinal title compares as an empty
    // string.
    std::wstring text = in.nameOrOrdinal(&ordinal);
    EXPECT_TRUE(text == (want.text != nullptr ? want.text : c.closeText)) << want.id;
    // The word read here is the byte count of the creation data that follows it.
    in.skip(in.word());  // creation data
  }
  EXPECT_TRUE(in.ok()) << "the template ends early";
}

INSTANTIATE_TEST_SUITE_P(AllLanguages, DialogTemplate, testing::ValuesIn(kLanguages),
                         [](const testing::TestParamInfo<LanguageCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(ProgramResources, IconManifestAndVersion) {
  ASSERT_NE(patchExe(), nullptr);
  EXPECT_NE(FindResourceA(patchExe(), "CORVANTH", reinterpret_cast<LPCSTR>(RT_GROUP_ICON)),
            nullptr);
  HRSRC manifest = FindResourceA(patchExe(), MAKEINTRESOURCEA(1),
                                 reinterpret_cast<LPCSTR>(RT_MANIFEST));
  ASSERT_NE(manifest, nullptr);
  const char* text = static_cast<const char*>(LockResource(LoadResource(patchExe(), manifest)));
  std::string manifestText(text, SizeofResource(patchExe(), manifest));
  EXPECT_NE(manifestText.find("Microsoft.Windows.Common-Controls"), std::string::npos);
  EXPECT_NE(manifestText.find("version=\"6.0.0.0\""), std::string::npos);
  HRSRC version = FindResourceA(patchExe(), MAKEINTRESOURCEA(1),
                                reinterpret_cast<LPCSTR>(RT_VERSION));
  ASSERT_NE(version, nullptr);
  const BYTE* data = static_cast<const BYTE*>(LockResource(LoadResource(patchExe(), version)));
  std::string bytes(reinterpret_cast<const char*>(data), SizeofResource(patchExe(), version));
  // VS_FIXEDFILEINFO begins with its signature.
  const char signature[] = {'\xBD', '\x04', '\xEF', '\xFE'};
  EXPECT_NE(bytes.find(std::string(signature, 4)), std::string::npos);
}

}  // namespace
}  // namespace corvanth
