// The local version file: reading, and its atomic replacement.
#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <string>

#include "client/patch_client.h"
#include "support/temp_dir.h"

namespace corvanth {
namespace {

TEST(LocalVersion, ReadsTableOfFiles) {
  // The bytes are a std::string built with an explicit length where they hold NULs, since a plain
  // literal would end at its first zero byte and give a one-byte file.
  struct Case { const char* what; bool present; std::string bytes; uint32_t version; };
  const Case cases[] = {
      {"missing file", false, "", 0},
      {"2A 00 00 00", true, std::string("\x2A\0\0\0", 4), 42},
      {"little-endian high bytes", true, "\x01\x02\x03\x84", 0x84030201u},
      {"extra bytes ignored", true, std::string("\x07\0\0\0\xFF", 5), 7},
      {"three bytes read as none", true, "\x05\x05\x05", 0},
      {"empty file", true, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a fresh directory as the current one, so the relative spatch.inf of one case
    // never reaches the next, and the missing-file case really finds none.
    TempDir dir;
    ScopedCurrentDir inside(dir.path());
    PatchClient client(Env::defaultEnv(), Language::usEnglish);
    if (c.present) writeFile("spatch.inf", c.bytes);
    EXPECT_EQ(client.readLocalVersion(), c.version);
  }
}

TEST(LocalVersion, WriteReplacesTheWholeFile) {
  TempDir dir;
  ScopedCurrentDir inside(dir.path());
  PatchClient client(Env::defaultEnv(), Language::usEnglish);
  // Six bytes go in first, more than the four the write produces, so an in-place overwrite of the
  // start would leave 05 06 behind and fail the next check.
  writeFile("spatch.inf", std::string("\x01\x02\x03\x04\x05\x06", 6));
  client.writeLocalVersion(0x0A0B0C0Du);
  // 0x0A0B0C0D is stored low byte first, as 0D 0C 0B 0A.
  EXPECT_EQ(readFile("spatch.inf"), "\x0D\x0C\x0B\x0A");
  EXPECT_EQ(client.readLocalVersion(), 0x0A0B0C0Du);
  // Nothing is left beside it: the temporary file became the version file.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator()),
            1);
}

}  // namespace
}  // namespace corvanth
