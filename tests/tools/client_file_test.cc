// vdt publish says when a patch replaces the patch client, for the names of
// both editions and no other.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/temp_dir.h"
#include "tools/vdt/client_file.h"
#include "vdt_call.h"

namespace corvanth {
namespace {

using tools_test::vdt;
using tools_test::VdtResult;

TEST(PatchClientFileTest, TheClientNamesOfBothEditionsAndNoOthers) {
  // Each rejected case differs from a client name in one respect: its case on Linux, an added
  // suffix or prefix, or nothing in common.
  struct Case { const char* name; bool client; } cases[] = {
      {"corvanth-patch.exe", true},  {"Corvanth-Patch.EXE", true},  // Windows ignores case
      {"corvanth-patch", true},      {"Corvanth-Patch", false},     // Linux does not
      {"corvanth-patch.exe.old", false}, {"corvanth-patch.txt", false},
      {"my-corvanth-patch.exe", false},  {"readme.txt", false}, {"", false},
  };
  for (const Case& c : cases) {
    // Labels any failure with the name being checked.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(vdt::isPatchClientFileName(c.name), c.client);
    // A note is expected exactly for the names that count as client names.
    EXPECT_EQ(vdt::patchClientNote(c.name).empty(), !c.client);
  }
}

TEST(PatchClientFileTest, PublishSaysTheFileReplacesThePatchClient) {
  TempDir dir;
  std::filesystem::create_directories(dir.file("web"));
  std::filesystem::create_directories(dir.file("ftp"));
  // Two files are published together so the output can be checked for a note on one and not on the
  // other.
  ASSERT_TRUE(writeFile(dir.file("corvanth-patch.exe"), "MZ a new client"));
  ASSERT_TRUE(writeFile(dir.file("notes.txt"), "plain"));
  VdtResult r = vdt({"publish", dir.file("corvanth-patch.exe"), dir.file("notes.txt"), "--number",
                     "1", "--web", dir.file("web"), "--ftp", dir.file("ftp")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("note: corvanth-patch.exe replaces the patch client itself"),
            std::string::npos)
      << r.out;
  // The plain file gets no such note.
  EXPECT_EQ(r.out.find("notes.txt replaces"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace corvanth
