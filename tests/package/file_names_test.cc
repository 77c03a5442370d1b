// The file-name helpers: extensions after the first dot, contained names.
#include <gtest/gtest.h>

#include <string>

#include "package/file_names.h"

namespace corvanth {
namespace {

// The cases fix four rules. The comparison is case-sensitive, so "data.CGZ" fails. It uses the
// text after the first dot, so "a.b.cgz" has "b.cgz" and fails. A name needs a dot at all, so
// "cgz" and "upd" fail. Either side of the dot may be empty, so ".cgz" matches "cgz" and "upd."
// matches "".
TEST(FileNames, HasExtensionComparesTheTextAfterTheFirstDotExactly) {
  struct Case { const char* name; const char* ext; bool expected; };
  const Case cases[] = {
      {"upd.cgz", "cgz", true},      {"patch1.vpt", "vpt", true},
      {"notes.txt", "cgz", false},   {"data.CGZ", "cgz", false},
      {"a.b.cgz", "cgz", false},     {"cgz", "cgz", false},
      {".cgz", "cgz", true},         {"upd.cgz.bak", "cgz", false},
      {"upd.", "", true},            {"upd", "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hasExtension(c.name, c.ext), c.expected) << c.name << " / " << c.ext;
  }
}

// Each case goes through replaceExtension in place and copyWithExtension into a separate buffer,
// and both must give the same text. A null extension cuts at the first dot. Otherwise a dot and
// the extension replace everything after the first dot, or are appended when there is none. size
// counts the terminating zero: "upd.cgz" needs 8 bytes, so size 6 keeps "upd.c", and size 4 keeps
// only "upd".
TEST(FileNames, ReplaceExtensionWorksAtTheFirstDot) {
  struct Case { const char* text; const char* ext; size_t size; const char* expected; };
  const Case cases[] = {
      {"upd.cgz", nullptr, 32, "upd"},          // cut at the dot
      {"a.b.cgz", nullptr, 32, "a"},            // the first dot
      {"upd", nullptr, 32, "upd"},              // no dot: unchanged
      {"upd.cgz", "tmp", 32, "upd.tmp"},        // replaced
      {"a.b.c", "x", 32, "a.x"},                // everything after the first dot
      {"upd", "cgz", 32, "upd.cgz"},            // appended with a dot
      {"upd", "cgz", 6, "upd.c"},               // cut to fit the buffer
      {"upd", "cgz", 4, "upd"},
  };
  for (const Case& c : cases) {
    char buffer[32];
    // The buffer always has 32 bytes, but the helper is told only c.size of them, which is how the
    // short-buffer cases are reached.
    std::snprintf(buffer, sizeof buffer, "%s", c.text);
    replaceExtension(buffer, c.size, c.ext);
    EXPECT_STREQ(buffer, c.expected) << c.text;

    // Prefilled with "garbage" so stale bytes left by a short copy would show in the comparison.
    char copy[32] = "garbage";
    copyWithExtension(c.text, c.ext, copy, c.size);
    EXPECT_STREQ(copy, c.expected) << c.text;
  }
}

TEST(FileNames, CopyWithExtensionCutsALongSourceToTheBuffer) {
  char buffer[4];
  // Four bytes hold three characters plus the zero, so the source is cut to "abc" before any dot
  // is reached.
  copyWithExtension("abcdef.cgz", nullptr, buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "abc");
}

// Both separators split components. A name is refused when it is rooted or starts with a letter
// and a colon. It is also refused when a component reads as ".." once trailing dots and spaces are
// dropped, or when a component's part before its first dot is a device name in any case. "1:x"
// passes because only a letter counts as a drive. "com0" is refused, while "com10", "console" and
// "prn2" pass.
TEST(FileNames, ContainedNamesStayInsideTheCurrentDirectory) {
  struct Case { const char* name; bool expected; };
  const Case cases[] = {
      {"maps", true},           {"maps\\w1.txt", true},   {"maps/w1.txt", true},
      {"a..b", true},           {"..x\\y", true},         {"x\\.\\y", true},
      {"", true},               {"c", true},              {"1:x", true},
      {"/etc/passwd", false},   {"\\x", false},           {"C:\\x", false},
      {"c:x", false},           {"..", false},            {"..\\x", false},
      {"../x", false},          {"maps\\..\\..\\x", false}, {"maps/../w1.txt", false},
      {"maps\\..", false},
      // What Windows reads as "..": trailing dots and spaces are dropped.
      {".. \\x", false},      {"maps/.../x", false},    {"maps\\. .\\x", false},
      {"maps\\.. .", false},  {". \\x", true},        {"maps\\.x.\\y", true},
      // Windows devices, in any case and with any extension.
      {"con", false},         {"maps\\Aux.txt", false}, {"nul .dat", false},
      {"COM1", false},        {"lpt9.x/y", false},      {"com0", false},
      {"console", true},      {"com10", true},          {"maps\\prn2", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isContainedName(c.name), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace corvanth
