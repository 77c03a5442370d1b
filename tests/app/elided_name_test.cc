// Long names give way in their middle, never inside a character, and the
// line keeps what follows the name.
#include "client/elided_name.h"

#include <gtest/gtest.h>

#include <string>

namespace corvanth {
namespace {

size_t characters(const std::string& text) {
  size_t n = 0;
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

TEST(ElidedName, KeepsBothEndsAndWholeCharacters) {
  struct Case { const char* name; size_t keep; const char* elided; };
  const Case cases[] = {
      {"winter_event_2026.cgz", 100, "winter_event_2026.cgz"},
      {"winter_event_2026.cgz", 21, "winter_event_2026.cgz"},
      {"winter_event_2026.cgz", 10, "winte\xE2\x80\xA6" "6.cgz"},
      {"winter_event_2026.cgz", 9, "winte\xE2\x80\xA6" ".cgz"},
      {"winter_event_2026.cgz", 0, "\xE2\x80\xA6"},
      // 겨울이벤트음악.cgz: three-byte characters stay whole.
      {"\xEA\xB2\xA8\xEC\x9A\xB8\xEC\x9D\xB4\xEB\xB2\xA4\xED\x8A\xB8\xEC\x9D\x8C\xEC\x95\x85.cgz",
       6, "\xEA\xB2\xA8\xEC\x9A\xB8\xEC\x9D\xB4\xE2\x80\xA6" "cgz"},
  };
  for (const Case& c : cases) EXPECT_EQ(elideMiddle(c.name, c.keep), c.elided) << c.name << c.keep;
}

TEST(ElidedName, LineKeepsItsEndAndUsesTheRoomThereIs) {
  const std::string name(55, 'n');
  auto line = [](const std::string& shown) {
    return "Patch 2 / 5: " + shown + " - 12.0 MB / 30.0 MB";
  };
  for (size_t room : {80u, 60u, 40u, 34u, 20u}) {
    auto fits = [room](const std::string& text) { return characters(text) <= room; };
    std::string shown = lineWithElidedName(name, line, fits);
    EXPECT_EQ(shown.rfind(" - 12.0 MB / 30.0 MB"), shown.size() - 20) << room;
    if (fits(line(name))) {
      EXPECT_EQ(shown, line(name));
      continue;
    }
    EXPECT_NE(shown.find("\xE2\x80\xA6"), std::string::npos) << room;
    // As long as fits allows, down to the bare ellipsis where nothing fits.
    const size_t bare = characters(line("\xE2\x80\xA6"));
    EXPECT_EQ(characters(shown), room < bare ? bare : room) << shown;
  }
}

}  // namespace
}  // namespace corvanth
