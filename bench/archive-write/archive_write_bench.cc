// Times the archive writer on a generated archive.
//
//   archive_write_bench generate DIR   makes DIR/sdata.vdt (about 1 GiB, 20,000
//                                      mixed-enciphered entries) and DIR/patch.vpt
//                                      (5,000 small plain entries, half of them
//                                      replacing entries of the archive)
//   archive_write_bench repack DIR [write-through]
//                                      repacks DIR/sdata.vdt into DIR/tmpdata.vdt
//   archive_write_bench patch DIR NAME N
//                                      makes DIR/NAME: a patch of N small plain
//                                      entries, half of them replacing entries
//                                      of the archive
//   archive_write_bench save DIR NAME  overlays DIR/NAME and saves it into
//                                      DIR/sdata.vdt
//   archive_write_bench once DIR BYTES writes BYTES into a new file in one write
//                                      and syncs it once: the save's reference
//   archive_write_bench big PATH N BYTES
//                                      a plain patch archive of N entries and
//                                      about BYTES bytes in all
//   archive_write_bench small PATH     a small archive of 100 entries
// Each prints "key value" lines for the run script.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "archive/archive_format.h"
#include "archive/entry_cipher.h"
#include "archive/main_archive.h"
#include "archive/memory_archive.h"
#include "archive/table_writer.h"

namespace corvanth {
namespace {

constexpr int kMainEntries = 20000;
constexpr uint32_t kMaxEntrySize = 107374;  // about 1 GiB in all

// xorshift64: fast, reproducible filler.
struct Random {
  uint64_t state = 0x9E3779B97F4A7C15ull;
  uint64_t next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  }
  void fill(uint8_t* out, size_t n) {
    for (size_t i = 0; i < n; i += 8) {
      uint64_t v = next();
      std::memcpy(out + i, &v, n - i < 8 ? n - i : 8);
    }
  }
};

double seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Writes an archive of count entries; entryOf(i, &name, &content) makes each.
template <typename EntryOf>
bool writeArchive(const std::string& path, int count, bool encipher, EntryOf entryOf) {
  WritableFile file;
  if (!file.openReadWrite(path, WriteMode::buffered)) return false;
  uint8_t header[kHeaderSize] = {};
  std::memcpy(header, kSignature, kSignatureSize);
  if (!file.writeAt(0, header, kHeaderSize)) return false;
  uint32_t at = kHeaderSize;
  std::vector<uint8_t> raw, content, stored;
  std::string name;
  for (int i = 0; i < count; ++i) {
    entryOf(i, &name, &content);
    ArchiveEntry entry;
    entry.name.assign(name.c_str());
    entry.compressedSize = static_cast<uint32_t>(content.size());
    entry.realSize = entry.compressedSize * 2;
    entry.position = at - kHeaderSize;
    if (encipher) {
      entry.storedSize = (entry.compressedSize + 7) / 8 * 8;
      content.resize(entry.storedSize, 0);
      stored.resize(entry.storedSize);
      EntryCipher::encipherMixed(content.data(), entry.storedSize, stored.data(),
                                 EntryCipher::digitCount(entry.compressedSize));
      entry.flags = FLAG_CARRIED | FLAG_MIXED_CIPHER;
    } else {
      entry.storedSize = entry.compressedSize;
      stored.swap(content);
      entry.flags = FLAG_CARRIED;
    }
    if (!file.writeAt(at, stored.data(), entry.storedSize)) return false;
    at += entry.storedSize;
    appendTableRecord(entry, &raw);
  }
  std::vector<uint8_t> table;
  if (!sealTable(raw, &table) ||
      !file.writeAt(at, table.data(), static_cast<uint32_t>(table.size()))) {
    return false;
  }
  uint8_t fields[kTableFieldsSize];
  encodeTableFields(at, static_cast<uint32_t>(count), fields);
  return file.writeAt(kTablePositionOffset, fields, kTableFieldsSize) && file.sync();
}

std::string entryName(const char* format, int i) {
  char name[64];
  std::snprintf(name, sizeof name, format, i);
  return name;
}

int generate(const std::string& dir) {
  Random random;
  bool ok = writeArchive(dir + "/sdata.vdt", kMainEntries, true,
                         [&](int i, std::string* name, std::vector<uint8_t>* out) {
                           *name = entryName("data/entry%05d.dat", i);
                           out->resize(1 + random.next() % kMaxEntrySize);
                           random.fill(out->data(), out->size());
                         });
  return ok ? 0 : 1;
}

// Half of the patch replaces entries of the archive, half adds new ones.
int makePatch(const std::string& path, int count) {
  Random random;
  return writeArchive(path, count, false,
                      [&](int i, std::string* name, std::vector<uint8_t>* out) {
                        *name = entryName(i % 2 == 0 ? "data/entry%05d.dat" : "new/entry%05d.dat", i);
                        out->resize(100 + random.next() % 1900);
                        random.fill(out->data(), out->size());
                      })
             ? 0
             : 1;
}

int makeBig(const std::string& path, int count, uint64_t bytes) {
  Random random;
  const uint64_t each = bytes / static_cast<uint64_t>(count);
  return writeArchive(path, count, false,
                      [&](int i, std::string* name, std::vector<uint8_t>* out) {
                        *name = entryName("big/entry%05d.dat", i);
                        out->resize(each);
                        random.fill(out->data(), out->size());
                      })
             ? 0
             : 1;
}

int makeSmall(const std::string& path) {
  Random random;
  return writeArchive(path, 100, true,
                      [&](int i, std::string* name, std::vector<uint8_t>* out) {
                        *name = entryName("base/entry%05d.dat", i);
                        out->resize(1 + random.next() % 4000);
                        random.fill(out->data(), out->size());
                      })
             ? 0
             : 1;
}

long peakRssKib() {
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Pages the process has touched for the first time so far: each is a
// fault and a cleared page, a cost the reference write never pays.
long minorFaults() {
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

// Turns every buffered open into a write-through one, to time the repack
// with one synchronous write per entry.
class WriteThroughEnv : public EnvWrapper {
 public:
  WriteThroughEnv() : EnvWrapper(Env::defaultEnv()) {}
  std::unique_ptr<RandomFile> openReadWrite(const std::string& path, WriteMode) override {
    return target()->openReadWrite(path, WriteMode::writeThrough);
  }
};

int repack(const std::string& dir, bool writeThrough) {
  WriteThroughEnv forced;
  MainArchive archive(writeThrough ? static_cast<Env*>(&forced) : Env::defaultEnv());
  if (!archive.openFile(dir + "/sdata.vdt")) return 1;
  uint32_t largest = 0;
  for (const ArchiveEntry& entry : archive.entries()) largest = std::max(largest, entry.storedSize);
  long rssBefore = peakRssKib();
  auto start = std::chrono::steady_clock::now();
  if (!archive.repack(dir + "/tmpdata.vdt")) return 1;
  double elapsed = seconds(start);
  std::printf("seconds %.3f\nbytes %u\nlargest %u\ntable %u\nrss_before_kib %ld\npeak_rss_kib %ld\n",
              elapsed, archive.fileSize(), largest, archive.tableSize(), rssBefore, peakRssKib());
  return 0;
}

// Counts every write, its bytes and every sync.
struct Counts {
  uint64_t writes = 0, bytes = 0, syncs = 0, synchronousWrites = 0;
};

class CountingFile : public RandomFile {
 public:
  CountingFile(std::unique_ptr<RandomFile> target, Counts* counts, bool synchronous)
      : target_(std::move(target)), counts_(counts), synchronous_(synchronous) {}
  int64_t readAt(uint64_t offset, void* out, size_t n) override {
    return target_->readAt(offset, out, n);
  }
  int64_t writeAt(uint64_t offset, const void* data, size_t n) override {
    ++counts_->writes;
    counts_->bytes += n;
    if (synchronous_) ++counts_->synchronousWrites;
    return target_->writeAt(offset, data, n);
  }
  bool sync() override {
    ++counts_->syncs;
    return target_->sync();
  }
  void startWriteBehind() override { target_->startWriteBehind(); }
  uint64_t size() override { return target_->size(); }

 private:
  std::unique_ptr<RandomFile> target_;
  Counts* counts_;
  bool synchronous_;
};

class CountingEnv : public EnvWrapper {
 public:
  CountingEnv() : EnvWrapper(Env::defaultEnv()) {}
  std::unique_ptr<RandomFile> openReadWrite(const std::string& path, WriteMode mode) override {
    auto file = target()->openReadWrite(path, mode);
    if (file == nullptr) return nullptr;
    return std::make_unique<CountingFile>(std::move(file), &counts,
                                          mode == WriteMode::writeThrough);
  }
  Counts counts;
};

bool loadPatch(const std::string& path, MemoryArchive* patch) {
  std::ifstream in(path, std::ios::binary);
  patch->memory().bytes.assign(std::istreambuf_iterator<char>(in), {});
  return patch->openOwnBytes();
}

int save(const std::string& dir, const std::string& name) {
  CountingEnv env;
  MainArchive archive(&env);
  MemoryArchive patch;
  if (!loadPatch(dir + "/" + name, &patch)) return 1;
  archive.overlay(&patch);
  if (!archive.openFile(dir + "/sdata.vdt")) return 1;
  const long faultsBefore = minorFaults();
  auto start = std::chrono::steady_clock::now();
  if (!archive.save()) return 1;
  double elapsed = seconds(start);
  std::printf("seconds %.4f\nfaults %ld\nnames %zu\nwrites %llu\nbytes %llu\nsyncs %llu\n"
              "synchronous_writes %llu\n",
              elapsed, minorFaults() - faultsBefore, archive.pendingNames().size(),
              static_cast<unsigned long long>(env.counts.writes),
              static_cast<unsigned long long>(env.counts.bytes),
              static_cast<unsigned long long>(env.counts.syncs),
              static_cast<unsigned long long>(env.counts.synchronousWrites));
  return 0;
}

int once(const std::string& dir, uint64_t bytes) {
  const std::string path = dir + "/once.tmp";
  std::remove(path.c_str());
  WritableFile file;
  if (!file.openReadWrite(path, WriteMode::buffered)) return 1;
  std::vector<uint8_t> data(bytes, 0x5A);
  auto start = std::chrono::steady_clock::now();
  if (!file.writeAt(0, data.data(), static_cast<uint32_t>(bytes)) || !file.sync()) return 1;
  std::printf("seconds %.4f\n", seconds(start));
  file.close();
  std::remove(path.c_str());
  return 0;
}

}  // namespace
}  // namespace corvanth

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: archive_write_bench generate|patch|repack|save|once|big|small ...\n");
    return 2;
  }
  std::string mode = argv[1], dir = argv[2];
  if (mode == "generate") return corvanth::generate(dir);
  if (mode == "patch" && argc == 5) return corvanth::makePatch(dir + "/" + argv[3], std::atoi(argv[4]));
  if (mode == "repack") return corvanth::repack(dir, argc > 3 && std::string(argv[3]) == "write-through");
  if (mode == "save" && argc == 4) return corvanth::save(dir, argv[3]);
  if (mode == "once" && argc == 4) return corvanth::once(dir, std::strtoull(argv[3], nullptr, 10));
  if (mode == "big" && argc == 5) {
    return corvanth::makeBig(dir, std::atoi(argv[3]), std::strtoull(argv[4], nullptr, 10));
  }
  if (mode == "small") return corvanth::makeSmall(dir);
  return 2;
}
