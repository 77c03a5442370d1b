// Whole-file reads and atomic replacement through the platform's Env.
#include "tools/vdt/file_io.h"

#include <fstream>
#include <iterator>

#include "platform/env.h"
#include "platform/utf8_path.h"

namespace corvanth::vdt {

bool withinFileLimit(uint64_t bytes, const std::string& what, std::ostream& err) {
  // The limit itself passes: 0xFFFFFFFF bytes is accepted, one byte more is refused.
  if (bytes <= kMaxFileBytes) return true;
  err << "vdt: " << what << " would be " << bytes
      << " bytes; archives, packages and patch files are limited to 4 GiB (" << kMaxFileBytes
      << " bytes), because the client keeps their sizes and offsets in 32 bits\n";
  return false;
}

bool readWholeFile(const std::filesystem::path& path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  // An empty file gives an empty out and true; false comes only from a failed open or a read
  // error.
  if (!in) return false;
  out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

bool replaceFileAtomically(const std::filesystem::path& path, const std::string& bytes) {
  // The path is turned into UTF-8 because the Env call takes its path as a string.
  return Env::defaultEnv()->replaceFileContents(utf8FromPath(path), bytes.data(), bytes.size());
}

}  // namespace corvanth::vdt
