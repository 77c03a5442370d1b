// Whole-file reads and crash-safe writes for the subcommands, and the 4 GiB
// limit of every file the client reads.
#ifndef CORVANTH_TOOLS_VDT_FILE_IO_H_
#define CORVANTH_TOOLS_VDT_FILE_IO_H_

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>

namespace corvanth::vdt {

// Archives, packages and patch files hold sizes and offsets in 32 bits.
constexpr uint64_t kMaxFileBytes = 0xFFFFFFFFu;

// False, with "vdt: WHAT would be N bytes; ... 4 GiB ..." in err, when
// bytes is above kMaxFileBytes.
bool withinFileLimit(uint64_t bytes, const std::string& what, std::ostream& err);

// Reads the whole file; false when it cannot be read.
bool readWholeFile(const std::filesystem::path& path, std::string* out);

// Puts bytes into place atomically: a temporary file beside path, synced,
// then renamed over it, so nobody ever reads half a file.
bool replaceFileAtomically(const std::filesystem::path& path, const std::string& bytes);

}  // namespace corvanth::vdt

#endif  // CORVANTH_TOOLS_VDT_FILE_IO_H_
