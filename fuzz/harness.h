// The fuzz harnesses: each takes one input of hostile bytes, drives one
// reader or writer of the client with it and checks what must hold after.
// libFuzzer calls them through fuzz_entry.cc; the regression test replays
// stored inputs through the same functions without libFuzzer.
#ifndef CORVANTH_FUZZ_HARNESS_H_
#define CORVANTH_FUZZ_HARNESS_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "archive/resource_archive.h"

namespace corvanth::fuzz {

struct Harness {
  const char* name;
  // Runs one input; returns 0. A broken promise ends the process (finding()).
  int (*run)(const uint8_t* data, size_t size);
  // Small, valid inputs to start from, made by code.
  std::vector<std::string> (*seeds)();
};

// Every harness, in a fixed order.
const std::vector<Harness>& allHarnesses();
const Harness* findHarness(std::string_view name);

// Reports a broken promise and aborts, so that the fuzzer keeps the input.
[[noreturn]] void finding(const std::string& what);

// A directory of this process's own, on a memory file system when there is
// one, removed when the process ends normally.
const std::string& scratchDir();
bool writeWholeFile(const std::string& path, std::string_view bytes);
std::string readWholeFile(const std::string& path);

// Every entry of an open archive, lower-case name to plain content; a record
// that cannot be read maps to "<unreadable>" (its sizes are checked against
// sourceSize before any buffer is sized from them). Of duplicate names, the
// one findEntry returns.
std::map<std::string, std::string> contentsOf(ResourceArchive* archive, uint32_t sourceSize);

// The harnesses.
int runArchiveRead(const uint8_t* data, size_t size);
int runPatchSave(const uint8_t* data, size_t size);
int runDamagedSave(const uint8_t* data, size_t size);
int runPackageRecords(const uint8_t* data, size_t size);
int runGzipStage(const uint8_t* data, size_t size);
int runPatchList(const uint8_t* data, size_t size);
int runFtpListing(const uint8_t* data, size_t size);
int runHttpResponse(const uint8_t* data, size_t size);
int runManifest(const uint8_t* data, size_t size);

std::vector<std::string> seedArchives();
std::vector<std::string> seedPackages();
std::vector<std::string> seedGzipStreams();
std::vector<std::string> seedPatchLists();
std::vector<std::string> seedListings();
std::vector<std::string> seedHttpResponses();
std::vector<std::string> seedManifests();

}  // namespace corvanth::fuzz

#endif  // CORVANTH_FUZZ_HARNESS_H_
