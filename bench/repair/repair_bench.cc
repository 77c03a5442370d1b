// The pieces of the verify and repair benchmarks:
//   repair_bench make DIR BYTES COUNT   DIR/sdata.vdt of COUNT plain entries
//                                       (BYTES in all), DIR/web/ with its
//                                       index, entry store and manifest
//   repair_bench verify ARCHIVE INDEX   prints "SECONDS DIFFERING" to stderr
//   repair_bench damage ARCHIVE N       zeroes N entries spread over the
//                                       file; prints their stored bytes
//   repair_bench repair WEB_HOST        the repair run in the current
//                                       directory; prints "SECONDS OK FETCHED"
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "archive/archive_format.h"
#include "archive/archive_index.h"
#include "archive/archive_verify.h"
#include "archive/byte_source.h"
#include "archive/table_writer.h"
#include "client/patch_client.h"
#include "frontend/console/console_front_end.h"
#include "trust/crypto.h"
#include "trust/manifest.h"

namespace corvanth {
namespace {

namespace fs = std::filesystem;

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A file that cannot be opened gives an empty string.
std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Truncates the target; true only if the stream is still good after the write.
bool writeAll(const fs::path& path, const void* data, size_t n) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(n));
  return static_cast<bool>(out);
}

int make(const std::string& dir, uint64_t bytes, uint32_t count) {
  // Every entry gets the same size: with bytes 1000 and count 3 each is 333, and the one byte left
  // over is never written.
  const uint32_t each = static_cast<uint32_t>(bytes / count);
  std::ofstream out(dir + "/sdata.vdt", std::ios::binary | std::ios::trunc);
  std::vector<uint8_t> header(kHeaderSize, 0);
  std::memcpy(header.data(), kSignature, kSignatureSize);
  out.write(reinterpret_cast<const char*>(header.data()), kHeaderSize);
  std::vector<uint8_t> raw;
  std::vector<uint8_t> content(each);
  uint64_t state = 88172645463325252ull;
  ArchiveIndex index;
  std::vector<IndexEntry> all;
  const fs::path store = fs::path(dir) / "web" / kEntryStoreDirectory;
  for (uint32_t i = 0; i < count; ++i) {
    // Only whole 8-byte words are refilled, so when each is not a multiple of 8 the last bytes
    // keep the zeros they were created with; with each 333, 41 words fill 328 bytes and 5 stay
    // zero.
    for (size_t k = 0; k + 8 <= content.size(); k += 8) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      std::memcpy(&content[k], &state, 8);
    }
    ArchiveEntry entry;
    entry.name.assign(("data\\e" + std::to_string(i) + ".bin").c_str());
    entry.storedSize = entry.compressedSize = entry.realSize = each;
    // Positions count from the end of the header, so entry i starts at i * each and the table
    // lands at kHeaderSize + count * each.
    entry.position = static_cast<uint32_t>(uint64_t{i} * each);
    entry.flags = FLAG_CARRIED;
    appendTableRecord(entry, &raw);
    out.write(reinterpret_cast<const char*>(content.data()), each);
    IndexEntry described;
    described.name = entry.name;
    described.flags = FLAG_CARRIED;
    described.contentSize = each;
    described.realSize = each;
    // The same content is also stored in the web entry store, at a path computed from its SHA-256;
    // entries with equal content share one file.
    described.sha256 = contentDigest(content.data(), each);
    const fs::path target = store / entryStorePath(described.sha256);
    fs::create_directories(target.parent_path());
    if (!writeAll(target, content.data(), each)) return 1;
    all.push_back(described);
  }
  std::vector<uint8_t> table;
  if (!sealTable(raw, &table)) return 1;
  const uint32_t tableAt = static_cast<uint32_t>(kHeaderSize + uint64_t{count} * each);
  out.write(reinterpret_cast<const char*>(table.data()), static_cast<std::streamsize>(table.size()));
  // The table position is known only after all the data is written, so its fields are encoded into
  // the header copy and written over the file's header at the end.
  encodeTableFields(tableAt, count, header.data() + kTablePositionOffset);
  out.seekp(kTablePositionOffset);
  out.write(reinterpret_cast<const char*>(header.data() + kTablePositionOffset), kTableFieldsSize);
  out.close();

  index.putAll(all);
  const std::string indexBytes = index.serialize();
  // The same index bytes go to the web directory and to DIR/index.bin, the file that the verify
  // mode reads.
  if (!writeAll(fs::path(dir) / "web" / kArchiveIndexName, indexBytes.data(), indexBytes.size()) ||
      !writeAll(fs::path(dir) / "index.bin", indexBytes.data(), indexBytes.size())) {
    return 1;
  }
  trust::Manifest manifest;
  manifest.sequence = 1;
  manifest.expires = 4102444800;  // 2100
  // The manifest names the index by its size and SHA-256, so an index that differs from these
  // bytes does not match it.
  manifest.hasIndex = true;
  manifest.indexSize = indexBytes.size();
  manifest.indexSha256 = trust::sha256(indexBytes.data(), indexBytes.size());
  const std::string text = manifest.serialize();
  writeAll(fs::path(dir) / "web" / trust::kManifestFileName, text.data(), text.size());
  writeAll(fs::path(dir) / "web" / "patch2.txt", "", 0);
  std::printf("%zu\n", indexBytes.size());
  return 0;
}

// Parsing the index is done before the clock starts, so the time covers only opening the archive
// and verifyArchive. The run returns 0 whatever number of differing entries it prints.
int verify(const std::string& archivePath, const std::string& indexPath) {
  const std::string bytes = readAll(indexPath);
  ArchiveIndex index;
  std::string why;
  if (!index.parse(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &why)) return 1;
  const auto start = std::chrono::steady_clock::now();
  FileByteSource file;
  ResourceArchive archive;
  if (!file.openRead(archivePath) || !archive.open(&file)) return 1;
  VerifyFindings findings = verifyArchive(&archive, index, nullptr);
  std::fprintf(stderr, "%.6f %zu\n", secondsSince(start), findings.differing.size());
  return 0;
}

int damage(const std::string& archivePath, int count) {
  FileByteSource file;
  ResourceArchive archive;
  if (!file.openRead(archivePath) || !archive.open(&file)) return 1;
  std::vector<ArchiveEntry> entries = archive.entries();
  // The entry list is copied before the archive and its source are closed, so that the file can
  // then be opened again for writing.
  archive.close();
  file.close();
  std::fstream io(archivePath, std::ios::binary | std::ios::in | std::ios::out);
  uint64_t damaged = 0;
  // Damaged entries are spread evenly: with 1000 entries and a count of 4, the step is 250 and
  // entries 0, 250, 500 and 750 are zeroed.
  const size_t step = entries.size() / static_cast<size_t>(count);
  for (int i = 0; i < count; ++i) {
    const ArchiveEntry& e = entries[static_cast<size_t>(i) * step];
    std::vector<char> zeros(e.storedSize, 0);
    // Entry positions count from the end of the header, as make writes them, so kHeaderSize is
    // added to get the offset in the file.
    io.seekp(e.position + kHeaderSize);
    io.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
    damaged += e.storedSize;
  }
  std::printf("%llu\n", static_cast<unsigned long long>(damaged));
  // The stream state after every write decides the result.
  return io ? 0 : 1;
}

int repair(const std::string& webHost) {
  std::FILE* noInput = std::fopen("/dev/null", "r");
  ConsoleFrontEnd console(stdout, noInput, false);
  PatchClient client(Env::defaultEnv(), Language::usEnglish);
  PatchConfig::assign(client.settings().webHost, webHost.c_str());
  // An empty operator key, the same value hash_bench passes when it has no key file.
  client.setOperatorPublicKey("");
  client.bindControls(&console);
  const auto start = std::chrono::steady_clock::now();
  client.runRepairOnly();
  console.flush();
  // Prints the seconds, 1 or 0 for a completed run, and the bytes that came over the network.
  std::fprintf(stderr, "%.6f %d %llu\n", secondsSince(start), client.runCompleted() ? 1 : 0,
               static_cast<unsigned long long>(client.bytesFetched()));
  std::fclose(noInput);
  return client.runCompleted() ? 0 : 1;
}

}  // namespace
}  // namespace corvanth

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "make" && argc == 5) {
    return corvanth::make(argv[2], std::strtoull(argv[3], nullptr, 10),
                          static_cast<uint32_t>(std::strtoul(argv[4], nullptr, 10)));
  }
  if (mode == "verify" && argc == 4) return corvanth::verify(argv[2], argv[3]);
  if (mode == "damage" && argc == 4) return corvanth::damage(argv[2], std::atoi(argv[3]));
  if (mode == "repair" && argc == 3) return corvanth::repair(argv[2]);
  std::fprintf(stderr, "usage: see the top of repair_bench.cc\n");
  return 2;
}
