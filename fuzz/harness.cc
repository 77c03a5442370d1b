// The harness table, the scratch directory and the helpers the oracles share.
#include "harness.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

namespace corvanth::fuzz {

// Built once on first call and never changed, so the pointers handed out stay valid for the whole
// process; CORVANTH_HARNESS_NAME and fuzz_seeds look names up here, and the regression test makes
// one case per entry.
const std::vector<Harness>& allHarnesses() {
  static const std::vector<Harness> kHarnesses = {
      {"archive_read", runArchiveRead, seedArchives},
      {"patch_save", runPatchSave, seedArchives},
      {"damaged_save", runDamagedSave, seedArchives},
      {"package_records", runPackageRecords, seedPackages},
      {"gzip_stage", runGzipStage, seedGzipStreams},
      {"patch_list", runPatchList, seedPatchLists},
      {"ftp_listing", runFtpListing, seedListings},
      {"http_response", runHttpResponse, seedHttpResponses},
      {"manifest", runManifest, seedManifests},
  };
  return kHarnesses;
}

// A linear scan comparing the view to each C-string name; nullptr when none matches, which every
// caller treats as an error.
const Harness* findHarness(std::string_view name) {
  for (const Harness& harness : allHarnesses()) {
    if (name == harness.name) return &harness;
  }
  return nullptr;
}

void finding(const std::string& what) {
  std::fprintf(stderr, "finding: %s\n", what.c_str());
  // Aborting rather than exiting ends the run as a crash, which makes libFuzzer keep the input;
  // the message reaches stderr first.
  std::abort();
}

namespace {

struct Scratch {
  Scratch() {
    std::error_code ec;
    std::filesystem::path base = "/dev/shm";
    if (!std::filesystem::is_directory(base, ec)) base = std::filesystem::temp_directory_path();
    for (unsigned i = 0;; ++i) {
      std::filesystem::path candidate =
          base / ("corvanth-fuzz-" + std::to_string(std::random_device{}()) + std::to_string(i));
      // create_directory returns false when the name already exists, so another random name is
      // tried; after 102 failed tries the process stops.
      if (std::filesystem::create_directory(candidate, ec)) {
        path = candidate.string();
        break;
      }
      if (i > 100) finding("no scratch directory can be made");
    }
  }
  // Runs only when statics are destroyed at a normal exit, since abort() skips it; removal errors
  // are ignored.
  ~Scratch() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::string path;
};

}  // namespace

const std::string& scratchDir() {
  static Scratch scratch;
  return scratch.path;
}

bool writeWholeFile(const std::string& path, std::string_view bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // The stream state after flush reports both a failed open and a failed write.
  return static_cast<bool>(file.flush());
}

std::string readWholeFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::map<std::string, std::string> contentsOf(ResourceArchive* archive, uint32_t sourceSize) {
  std::map<std::string, std::string> contents;
  for (const ArchiveEntry& listed : archive->entries()) {
    ArchiveEntry entry;
    if (!archive->findEntry(listed.name, &entry)) finding("a listed entry is not found");
    std::string& slot = contents[entry.name.text];
    // Preset so that the size check and a failed read both leave this mark; a storedSize of 4000
    // in a 100-byte source is rejected before any buffer is sized from it.
    slot = "<unreadable>";
    if (entry.compressedSize > entry.storedSize || entry.storedSize > sourceSize) continue;
    std::string plain(entry.compressedSize, '\0');
    if (archive->readEntryPlain(&entry, reinterpret_cast<uint8_t*>(plain.data()))) slot = plain;
  }
  return contents;
}

}  // namespace corvanth::fuzz
