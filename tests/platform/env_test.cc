// The default Env of this platform: the promises of platform/env.h, which
// both editions keep (no sharing, positioned access, replace on rename,
// the read-only attribute, crash-safe small files, read-only mappings).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/env.h"
#include "platform/failure.h"
#include "platform/own_program.h"
#include "support/temp_dir.h"

namespace corvanth {
namespace {

class EnvTest : public ::testing::Test {
 protected:
  Env* env_ = Env::defaultEnv();
  TempDir dir_;
};

TEST_F(EnvTest, PositionedWritesAndReadsMeetAtTheirOffsets) {
  // The write-through open creates the missing file, which starts at size 0.
  auto file = env_->openReadWrite(dir_.file("data"), WriteMode::writeThrough);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->size(), 0u);  // created empty
  // Writing at 10 on an empty file leaves five bytes of gap before "world". The later write at 0
  // fills that gap, giving a size of 15.
  ASSERT_EQ(file->writeAt(10, "world", 5), 5);
  ASSERT_EQ(file->writeAt(0, "hello", 5), 5);
  EXPECT_TRUE(file->sync());
  EXPECT_EQ(file->size(), 15u);

  char out[32] = {};
  EXPECT_EQ(file->readAt(10, out, 5), 5);
  EXPECT_EQ(std::string(out, 5), "world");
  // Short only at the end; past the end nothing.
  EXPECT_EQ(file->readAt(12, out, sizeof out), 3);
  EXPECT_EQ(file->readAt(100, out, sizeof out), 0);
  file.reset();
  // After the handle is released, an independent read sees the positioned write at offset 0.
  EXPECT_EQ(readFile(dir_.file("data")).substr(0, 5), "hello");
}

TEST_F(EnvTest, AnOpenFileIsNotSharedWithAnyOtherOpen) {
  ASSERT_TRUE(writeFile(dir_.file("held"), "x"));
  struct Case {
    const char* name;
    bool firstWrites;
    bool secondWrites;
  } cases[] = {{"read then read", false, false},
               {"read then write", false, true},
               {"write then read", true, false},
               {"write then write", true, true}};
  // All four orders of read and write opens are refused while the first handle lives. Sharing is
  // ruled out whatever the access.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto open = [&](bool writes) {
      return writes ? env_->openReadWrite(dir_.file("held"), WriteMode::buffered)
                    : env_->openRead(dir_.file("held"));
    };
    auto first = open(c.firstWrites);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(open(c.secondWrites), nullptr);
    first.reset();
    EXPECT_NE(open(c.secondWrites), nullptr);  // free again once closed
  }
}

TEST_F(EnvTest, NamesThatAreMissingOrDirectoriesDoNotOpen) {
  EXPECT_EQ(env_->openRead(dir_.file("missing")), nullptr);
  EXPECT_FALSE(env_->fileExists(dir_.file("missing")));
  uint64_t size = 7;
  EXPECT_FALSE(env_->fileSize(dir_.file("missing"), &size));
  EXPECT_FALSE(env_->deleteFile(dir_.file("missing")));

  EXPECT_TRUE(env_->makeDirectory(dir_.file("sub")));
  // makeDirectory fails on a name that already exists and does not create missing parents.
  EXPECT_FALSE(env_->makeDirectory(dir_.file("sub")));            // exists
  EXPECT_FALSE(env_->makeDirectory(dir_.file("none/deeper")));    // no parent
  // A directory counts for fileExists but does not open as a file.
  EXPECT_EQ(env_->openRead(dir_.file("sub")), nullptr);
  EXPECT_TRUE(env_->fileExists(dir_.file("sub")));
}

TEST_F(EnvTest, RenameReplacesAnExistingTarget) {
  ASSERT_TRUE(writeFile(dir_.file("new"), "new contents"));
  ASSERT_TRUE(writeFile(dir_.file("old"), "old"));
  // The rename succeeds over an existing target. Only the target name remains, holding the 12
  // bytes of "new contents".
  ASSERT_TRUE(env_->renameFile(dir_.file("new"), dir_.file("old")));
  EXPECT_EQ(readFile(dir_.file("old")), "new contents");
  EXPECT_FALSE(env_->fileExists(dir_.file("new")));
  uint64_t size = 0;
  ASSERT_TRUE(env_->fileSize(dir_.file("old"), &size));
  EXPECT_EQ(size, 12u);
  EXPECT_TRUE(env_->deleteFile(dir_.file("old")));
  EXPECT_FALSE(env_->fileExists(dir_.file("old")));
}

TEST_F(EnvTest, ClearingAttributesMakesAReadOnlyFileWritable) {
  ASSERT_TRUE(writeFile(dir_.file("locked"), "x"));
  EXPECT_FALSE(env_->isReadOnly(dir_.file("locked")));
  // Removing the owner's write permission is what isReadOnly reports here. clearAttributes
  // restores it, so a read-write open then succeeds.
  std::filesystem::permissions(dir_.file("locked"), std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::remove);
  EXPECT_TRUE(env_->isReadOnly(dir_.file("locked")));
  EXPECT_TRUE(env_->clearAttributes(dir_.file("locked")));
  EXPECT_FALSE(env_->isReadOnly(dir_.file("locked")));
  EXPECT_NE(env_->openReadWrite(dir_.file("locked"), WriteMode::buffered), nullptr);
}

TEST_F(EnvTest, ReplacingContentsLeavesOnlyTheNewFile) {
  ASSERT_TRUE(writeFile(dir_.file("version"), "1"));
  const std::string text = "2 with more bytes";
  // The new text is longer than the old one. Afterwards the directory holds only "version", so no
  // temporary file remains beside it.
  ASSERT_TRUE(env_->replaceFileContents(dir_.file("version"), text.data(), text.size()));
  EXPECT_EQ(readFile(dir_.file("version")), text);
  EXPECT_EQ(filesIn(dir_.path()), std::vector<std::string>{"version"});
}

TEST_F(EnvTest, AMappedFileShowsItsBytesAndLetsGoWhenReleased) {
  // The extra "end" past 100000 bytes makes the comparison reach the last bytes of the mapping.
  const std::string bytes = std::string(100000, 'p') + "end";
  ASSERT_TRUE(writeFile(dir_.file("patch"), bytes));
  auto mapped = env_->mapReadOnly(dir_.file("patch"));
  ASSERT_NE(mapped, nullptr);
  ASSERT_EQ(mapped->size(), bytes.size());
  EXPECT_EQ(std::memcmp(mapped->data(), bytes.data(), bytes.size()), 0);
  mapped.reset();
  EXPECT_TRUE(env_->deleteFile(dir_.file("patch")));  // Windows refuses while mapped

  ASSERT_TRUE(writeFile(dir_.file("empty"), ""));
  auto empty = env_->mapReadOnly(dir_.file("empty"));
  ASSERT_NE(empty, nullptr);  // an empty patch is refused by its reader, not here
  EXPECT_EQ(empty->size(), 0u);
  // A missing name or a directory gives no mapping at all, while an empty file gives a mapping of
  // size 0.
  EXPECT_EQ(env_->mapReadOnly(dir_.file("missing")), nullptr);
  ASSERT_TRUE(env_->makeDirectory(dir_.file("sub")));
  EXPECT_EQ(env_->mapReadOnly(dir_.file("sub")), nullptr);
}

TEST_F(EnvTest, AFailedCallRecordsItsKindAndPath) {
  ASSERT_TRUE(writeFile(dir_.file("held"), "x"));
  auto holder = env_->openRead(dir_.file("held"));
  ASSERT_NE(holder, nullptr);
  struct Case {
    const char* what;
    // Each call reports true on failure, so ASSERT_TRUE confirms the failure happened before the
    // failure record is read.
    std::function<bool()> call;  // true when the call failed
    std::string path;
    FailureKind kind;
  } cases[] = {
      // On Windows only once the retries are spent.
      {"open of a held file", [&] { return env_->openRead(dir_.file("held")) == nullptr; },
       dir_.file("held"), FailureKind::inUse},
      {"open of a missing file", [&] { return env_->openRead(dir_.file("none")) == nullptr; },
       dir_.file("none"), FailureKind::missing},
      {"rename of a missing file",
       [&] { return !env_->renameFile(dir_.file("none"), dir_.file("other")); },
       dir_.file("other"), FailureKind::missing},
      {"directory without its parent",
       [&] { return !env_->makeDirectory(dir_.file("none/deeper")); },
       dir_.file("none/deeper"), FailureKind::missing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Cleared before each call so the record checked belongs to that call alone.
    clearLastFileFailure();
    ASSERT_TRUE(c.call());
    EXPECT_EQ(lastFileFailure().kind, c.kind) << failureKindName(lastFileFailure().kind);
    EXPECT_EQ(std::filesystem::path(lastFileFailure().detail), std::filesystem::path(c.path));
  }
  holder.reset();
  // Releasing holder makes "held" open again.
  EXPECT_NE(env_->openRead(dir_.file("held")), nullptr);
}

TEST(OwnProgramTest, OnlyTheRunningProgramsOwnFileIsRecognised) {
  TempDir dir;
  const std::string own = ownProgramPath();
  ASSERT_FALSE(own.empty());
  EXPECT_TRUE(isOwnProgramFile(own));
  std::filesystem::copy_file(std::filesystem::u8path(own), std::filesystem::u8path(dir.file("copy")));
  // The match goes by the file itself: a byte-identical copy is not recognised, and neither is a
  // missing name.
  EXPECT_FALSE(isOwnProgramFile(dir.file("copy")));  // the same bytes, another file
  EXPECT_FALSE(isOwnProgramFile(dir.file("missing")));
}

TEST(NativePathTest, PackageSeparatorsBecomeThisPlatformsOwn) {
  const std::string path = nativePath("data\\sub\\file.txt");
  // The expected separator comes from std::filesystem's preferred separator, so the same
  // expectation holds on either platform.
  const char separator = std::string(1, std::filesystem::path::preferred_separator) == "/" ? '/'
                                                                                          : '\\';
  EXPECT_EQ(path, std::string("data") + separator + "sub" + separator + "file.txt");
}

}  // namespace
}  // namespace corvanth
