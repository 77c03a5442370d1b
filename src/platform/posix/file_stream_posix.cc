// File streams on POSIX: names are bytes, UTF-8 by convention.
#include "platform/file_stream.h"

namespace corvanth {

std::FILE* openFileStream(const std::string& path, const char* mode) {
  return std::fopen(path.c_str(), mode);
}

}  // namespace corvanth
