// File streams on Windows: the wide name, so any folder name works.
#include <cstdio>

#include "platform/file_stream.h"
#include "platform/win32/utf16_text.h"

namespace corvanth {

std::FILE* openFileStream(const std::string& path, const char* mode) {
  return ::_wfopen(toUtf16(path).c_str(), toUtf16(mode).c_str());
}

}  // namespace corvanth
