// Runs one repair of an archive from an index file and a store directory,
// for the kill test: crash_repair_writer ARCHIVE INDEX STORE_DIR. Exit 0
// when repaired, 1 when not, 2 for wrong arguments.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "archive/archive_index.h"
#include "archive/archive_repair.h"

namespace {

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class DirectorySource : public corvanth::EntrySource {
 public:
  explicit DirectorySource(std::string root) : root_(std::move(root)) {}
  bool fetchEntry(const corvanth::IndexEntry& entry, std::vector<uint8_t>* out) override {
    const std::string bytes = readAll(root_ + "/" + corvanth::entryStorePath(entry.sha256));
    out->assign(bytes.begin(), bytes.end());
    return true;  // the repair checks the content itself
  }

 private:
  std::string root_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const std::string indexBytes = readAll(argv[2]);
  corvanth::ArchiveIndex index;
  std::string why;
  if (!index.parse(reinterpret_cast<const uint8_t*>(indexBytes.data()), indexBytes.size(), &why)) {
    std::fprintf(stderr, "%s\n", why.c_str());
    return 1;
  }
  DirectorySource source(argv[3]);
  corvanth::RepairRequest request;
  request.path = argv[1];
  request.index = &index;
  request.source = &source;
  corvanth::RepairReport report;
  return corvanth::repairArchive(request, &report) ? 0 : 1;
}
