// The gzip stage of a compressed package: NAME.cgz becomes NAME.
#ifndef CORVANTH_PACKAGE_GZIP_STAGE_H_
#define CORVANTH_PACKAGE_GZIP_STAGE_H_

#include <zlib.h>

#include <cstddef>

#include "package/package_observer.h"
#include "platform/env.h"

namespace corvanth {

// Bytes per read of the copy loop.
constexpr size_t kGzipCopyStep = 64 * 1024;

// Decompresses name (which must end in ".cgz") into the same name without
// ".cgz" and then deletes name, also when the copy failed. A package or
// output that cannot be opened is told to observer, and name stays. A
// stream without gzip framing is copied through unchanged. The output is
// written through env and not synced: it is read back at once, and a power
// cut before the package's files are in place costs only a new download.
bool gunzipPackage(Env* env, const char* name, PackageObserver* observer);

// Copies every decompressed byte of input to output from offset 0. Closes
// input on every exit; false (with a trace line, and the failure's kind in
// lastFileFailure(): damaged for the stream, the write's own otherwise) on
// a damaged stream or a failed write.
bool copyGzipStream(gzFile input, RandomFile* output);

}  // namespace corvanth

#endif  // CORVANTH_PACKAGE_GZIP_STAGE_H_
