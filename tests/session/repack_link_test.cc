// The repack and symbolic links: a linked "tmpdata.vdt" is removed, never
// written through; a linked archive file is not repacked at all.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "client/patch_client.h"
#include "support/archive_builder.h"
#include "support/recording_dialog_host.h"
#include "support/temp_dir.h"

namespace corvanth {
namespace {

// An archive with a hole, so that the repack changes the file.
std::string archiveWithHole() {
  // The 500-byte hole between the two entries gives the repack something to drop, which is why the
  // first test can expect the rewritten "sdata.vdt" to be smaller than this string.
  return ArchiveBuilder().add("a.txt", "alpha").addHole(500).add("b.txt", "beta").build().str();
}

// Yields an empty map when the file does not open as an archive, so the equality checks below fail
// instead of reading a broken archive.
std::map<std::string, std::string> contentsOf(const std::string& path) {
  FileByteSource source;
  ResourceArchive archive;
  if (!source.openRead(path) || !archive.open(&source)) return {};
  return plainContents(&archive);
}

class RepackLinkTest : public testing::Test {
 protected:
  // cwd_ is declared after game_ and outside_, so it is built once both directories exist and
  // destroyed first, restoring the old current directory before the temporary directories are
  // removed.
  RepackLinkTest() : cwd_(game_.path()) {}

  // Runs "/repak" and returns the boxes it showed.
  std::vector<RecordingDialogHost::Call> repackOnly() {
    // The host and client live only for this call, and no answers are queued, so any Yes/No box
    // would be answered No.
    RecordingDialogHost host;
    PatchClient client(Env::defaultEnv(), Language::usEnglish);
    client.bindControls(&host);
    client.runRepackOnly();
    return host.boxes();
  }

  TempDir game_, outside_;
  ScopedCurrentDir cwd_;
};

TEST_F(RepackLinkTest, LinkedTemporaryFileWritesNothingOutsideTheGameDirectory) {
  const std::string archive = archiveWithHole();
  ASSERT_TRUE(writeFile("sdata.vdt", archive));
  ASSERT_TRUE(writeFile(outside_.file("victim"), "keep me"));
  // The link sits where the repack's temporary file goes; the checks below require it to be
  // removed rather than followed, leaving the victim's text and its directory untouched.
  ASSERT_EQ(::symlink(outside_.file("victim").c_str(), "tmpdata.vdt"), 0);

  EXPECT_TRUE(repackOnly().empty());
  EXPECT_EQ(readFile(outside_.file("victim")), "keep me");
  EXPECT_EQ(filesIn(outside_.path()), std::vector<std::string>{"victim"});
  EXPECT_TRUE(Env::defaultEnv()->isLinkFree("sdata.vdt"));
  EXPECT_LT(readFile("sdata.vdt").size(), archive.size());
  EXPECT_EQ(contentsOf("sdata.vdt"),
            (std::map<std::string, std::string>{{"a.txt", "alpha"}, {"b.txt", "beta"}}));
  EXPECT_EQ(filesIn("."), std::vector<std::string>{"sdata.vdt"});
}

TEST_F(RepackLinkTest, LinkedArchiveIsRefusedWithABoxAndLeftAsItIs) {
  const std::string archive = archiveWithHole();
  ASSERT_TRUE(writeFile(outside_.file("sdata.vdt"), archive));
  ASSERT_EQ(::symlink(outside_.file("sdata.vdt").c_str(), "sdata.vdt"), 0);

  std::vector<RecordingDialogHost::Call> boxes = repackOnly();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "Error");
  EXPECT_FALSE(Env::defaultEnv()->isLinkFree("sdata.vdt"));
  EXPECT_EQ(readFile(outside_.file("sdata.vdt")), archive);
  EXPECT_EQ(filesIn(outside_.path()), std::vector<std::string>{"sdata.vdt"});
  EXPECT_EQ(filesIn("."), std::vector<std::string>{"sdata.vdt"});
}

}  // namespace
}  // namespace corvanth
