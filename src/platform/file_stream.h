// A C stream on a file named in UTF-8, for the few writers that want one
// (the run log). fopen takes ANSI names on Windows.
#ifndef CORVANTH_PLATFORM_FILE_STREAM_H_
#define CORVANTH_PLATFORM_FILE_STREAM_H_

#include <cstdio>
#include <string>

namespace corvanth {

// std::fopen(path, mode) with path in UTF-8; null when it cannot be opened.
//
// posix/file_stream_posix.cc: std::fopen.
// win32/file_stream_windows.cc: _wfopen of the UTF-16 name.
std::FILE* openFileStream(const std::string& path, const char* mode);

}  // namespace corvanth

#endif  // CORVANTH_PLATFORM_FILE_STREAM_H_
