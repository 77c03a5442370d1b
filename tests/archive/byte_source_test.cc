// FileByteSource, WritableFile, MemoryByteSource and MappedByteSource.
#include "archive/byte_source.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/temp_dir.h"

namespace corvanth {
namespace {

// read returns a pointer to the bytes, or null when offset plus length is past the size, including
// when the sum wraps past 32 bits. A zero-length read at the end is allowed.
TEST(ByteSourceTest, FileReadsInsideItsSizeOnly) {
  TempDir dir;
  ASSERT_TRUE(writeFile(dir.file("f"), std::string("0123456789")));
  FileByteSource file;
  ASSERT_TRUE(file.openRead(dir.file("f")));
  EXPECT_EQ(file.size(), 10u);
  EXPECT_EQ(file.read(10, 1), nullptr);
  EXPECT_EQ(file.read(0xFFFFFFFFu, 2), nullptr);  // offset + length wraps
  EXPECT_EQ(file.read(1, 0xFFFFFFFFu), nullptr);
  const uint8_t* last = file.read(9, 1);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(*last, '9');
  const uint8_t* middle = file.read(2, 5);
  ASSERT_NE(middle, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(middle), 5), "23456");
  EXPECT_NE(file.read(10, 0), nullptr);
}

// A failed reopen closes the file that was open, yet size still reports the old 3 and reads return
// null.
TEST(ByteSourceTest, OpenReadFailuresLeaveTheSizeAlone) {
  TempDir dir;
  ASSERT_TRUE(writeFile(dir.file("f"), std::string("abc")));
  FileByteSource file;
  ASSERT_TRUE(file.openRead(dir.file("f")));
  EXPECT_FALSE(file.openRead(dir.file("missing")));
  EXPECT_FALSE(file.isOpen());
  EXPECT_EQ(file.size(), 3u);
  EXPECT_EQ(file.read(0, 1), nullptr);
}

// While one handle has the file open, no second handle can open it, neither to read nor to write.
TEST(ByteSourceTest, NoSharingWhileOpen) {
  TempDir dir;
  ASSERT_TRUE(writeFile(dir.file("f"), std::string("abc")));
  FileByteSource first, second;
  WritableFile writer;
  ASSERT_TRUE(first.openRead(dir.file("f")));
  EXPECT_FALSE(second.openRead(dir.file("f")));
  EXPECT_FALSE(writer.openReadWrite(dir.file("f")));
  first.close();
  EXPECT_TRUE(second.openRead(dir.file("f")));
}

TEST(ByteSourceTest, OpenReadWriteCreatesAndWritesGrowTheSize) {
  TempDir dir;
  WritableFile file;
  ASSERT_TRUE(file.openReadWrite(dir.file("new")));
  EXPECT_TRUE(fileExists(dir.file("new")));
  EXPECT_EQ(file.size(), 0u);
  // Writing past the end grows the size to offset plus length (100 + 10 = 110), and the gap reads
  // back as zeros.
  ASSERT_TRUE(file.writeAt(100, "0123456789", 10));
  EXPECT_EQ(file.size(), 110u);
  const uint8_t* hole = file.read(0, 100);
  ASSERT_NE(hole, nullptr);
  EXPECT_EQ(hole[0], 0);
  ASSERT_TRUE(file.writeAt(0, "xy", 2));
  EXPECT_EQ(file.size(), 110u);
  // A write of nothing claims no bytes that cannot be read back.
  ASSERT_TRUE(file.writeAt(500, "", 0));
  EXPECT_EQ(file.size(), 110u);
  // 0xFFFFFFF0 + 19 ends beyond 32 bits, so the write is refused.
  EXPECT_FALSE(file.writeAt(0xFFFFFFF0u, "0123456789012345678", 19));
  file.close();
  EXPECT_EQ(readFile(dir.file("new")).substr(0, 2), "xy");
  EXPECT_EQ(readFile(dir.file("new")).size(), 110u);
}

TEST(ByteSourceTest, CloseTwiceOrNeverOpened) {
  FileByteSource never;
  never.close();
  never.close();
  // Unlike an open file, a never-opened source returns null even for an empty read.
  EXPECT_EQ(never.read(0, 0), nullptr);
  WritableFile unopened;
  EXPECT_FALSE(unopened.writeAt(0, "a", 1));
  EXPECT_FALSE(unopened.sync());
}

// A file whose reads come up short and whose writes fail from the k-th on.
class FaultyEnv : public EnvWrapper {
 public:
  // Wraps the default Env and counts writes across all of its files. From write number
  // failingWrite_ onward, each write returns half its length without writing anything, or -1 for a
  // single byte. With shortReads set, each read returns one byte fewer than it got.
  explicit FaultyEnv(int failingWrite) : EnvWrapper(Env::defaultEnv()), failingWrite_(failingWrite) {}

  std::unique_ptr<RandomFile> openReadWrite(const std::string& path, WriteMode mode) override {
    auto file = target()->openReadWrite(path, mode);
    if (file == nullptr) return nullptr;
    return std::make_unique<FaultyFile>(std::move(file), this);
  }

  int writes = 0;
  int failingWrite_;
  bool shortReads = false;

 private:
  class FaultyFile : public RandomFile {
   public:
    FaultyFile(std::unique_ptr<RandomFile> base, FaultyEnv* env) : base_(std::move(base)), env_(env) {}
    int64_t readAt(uint64_t offset, void* out, size_t n) override {
      int64_t got = base_->readAt(offset, out, n);
      return env_->shortReads && got > 0 ? got - 1 : got;
    }
    int64_t writeAt(uint64_t offset, const void* data, size_t n) override {
      if (++env_->writes >= env_->failingWrite_) return n > 1 ? static_cast<int64_t>(n / 2) : -1;
      return base_->writeAt(offset, data, n);
    }
    bool sync() override { return base_->sync(); }
    uint64_t size() override { return base_->size(); }

   private:
    std::unique_ptr<RandomFile> base_;
    FaultyEnv* env_;
  };
};

TEST(ByteSourceTest, FailedWritesAndShortReads) {
  TempDir dir;
  // The first write succeeds and the second fails short. The size stays at 4, since nothing of the
  // failed write reached the file.
  FaultyEnv env(/*failingWrite=*/2);
  WritableFile file(&env);
  ASSERT_TRUE(file.openReadWrite(dir.file("f"), WriteMode::buffered));
  ASSERT_TRUE(file.writeAt(0, "abcd", 4));
  EXPECT_FALSE(file.writeAt(4, "efgh", 4));
  EXPECT_EQ(file.size(), 4u);
  ASSERT_NE(file.read(0, 4), nullptr);
  env.shortReads = true;
  // A short read is reported as null, not as a partial buffer.
  EXPECT_EQ(file.read(0, 4), nullptr);
  env.shortReads = false;
  EXPECT_NE(file.read(0, 4), nullptr);  // still usable
}

// An Env whose files all claim a size beyond 32 bits.
class HugeEnv : public EnvWrapper {
 public:
  // Every file reports a size of 2^32, one more than 32 bits can hold, and its reads and writes
  // fail.
  HugeEnv() : EnvWrapper(Env::defaultEnv()) {}
  std::unique_ptr<RandomFile> openRead(const std::string&) override {
    return std::make_unique<HugeFile>();
  }
  std::unique_ptr<RandomFile> openReadWrite(const std::string&, WriteMode) override {
    return std::make_unique<HugeFile>();
  }
  std::unique_ptr<MappedFile> mapReadOnly(const std::string&) override {
    return std::make_unique<HugeMapping>();
  }

 private:
  struct HugeMapping : MappedFile {
    const uint8_t* data() const override { return nullptr; }
    uint64_t size() const override { return uint64_t{1} << 32; }
  };
  struct HugeFile : RandomFile {
    int64_t readAt(uint64_t, void*, size_t) override { return -1; }
    int64_t writeAt(uint64_t, const void*, size_t) override { return -1; }
    bool sync() override { return true; }
    uint64_t size() override { return uint64_t{1} << 32; }
  };
};

TEST(ByteSourceTest, FilesBeyond32BitsAreRefused) {
  HugeEnv env;
  WritableFile file(&env);
  EXPECT_FALSE(file.openRead("huge"));
  EXPECT_FALSE(file.openReadWrite("huge"));
  EXPECT_FALSE(file.isOpen());
  // The refused open leaves the size at 0.
  EXPECT_EQ(file.size(), 0u);
  MappedByteSource mapped;
  EXPECT_FALSE(mapped.open(&env, "huge"));
  EXPECT_FALSE(mapped.isOpen());
  EXPECT_EQ(mapped.size(), 0u);
}

TEST(ByteSourceTest, MemoryPointsIntoItsBytes) {
  MemoryByteSource memory;
  EXPECT_EQ(memory.size(), 0u);
  EXPECT_NE(memory.read(0, 0), nullptr);
  EXPECT_EQ(memory.read(0, 1), nullptr);
  memory.bytes = {1, 2, 3, 4};
  EXPECT_EQ(memory.read(4, 1), nullptr);
  EXPECT_EQ(memory.read(0xFFFFFFFFu, 2), nullptr);
  // The pointer goes straight into the bytes vector, at the requested offset.
  EXPECT_EQ(memory.read(3, 1), memory.bytes.data() + 3);
  EXPECT_EQ(memory.read(0, 4), memory.bytes.data());
}

TEST(ByteSourceTest, MappedReadsInsideItsSizeOnly) {
  TempDir dir;
  ASSERT_TRUE(writeFile(dir.file("f"), std::string("0123456789")));
  MappedByteSource mapped;
  // Before open there is no mapping, so every read returns null.
  EXPECT_EQ(mapped.read(0, 1), nullptr);  // nothing mapped yet
  EXPECT_FALSE(mapped.open(Env::defaultEnv(), dir.file("missing")));
  ASSERT_TRUE(mapped.open(Env::defaultEnv(), dir.file("f")));
  EXPECT_EQ(mapped.size(), 10u);
  EXPECT_EQ(mapped.read(10, 1), nullptr);
  EXPECT_EQ(mapped.read(0xFFFFFFFFu, 2), nullptr);
  const uint8_t* middle = mapped.read(2, 5);
  ASSERT_NE(middle, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(middle), 5), "23456");
  EXPECT_NE(mapped.read(10, 0), nullptr);
}

}  // namespace
}  // namespace corvanth
