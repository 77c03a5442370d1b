// The gzip stage: decompression of a package into its intermediate file.
#include "package/gzip_stage.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/failure.h"
#include "platform/trace.h"

namespace corvanth {
namespace {

constexpr char kPackageSuffix[] = ".cgz";
constexpr size_t kPackageSuffixLength = sizeof(kPackageSuffix) - 1;
constexpr unsigned kGzipInputBuffer = 128 * 1024;  // zlib's own read buffer
// Decompressed bytes go to the file in writes of this size.
constexpr size_t kOutputBatch = 1u << 20;
// Written bytes between two requests to start putting them on disk.
constexpr uint64_t kWriteBehindStep = 32u << 20;

}  // namespace

bool copyGzipStream(gzFile input, RandomFile* output) {
  std::vector<char> batch(kOutputBatch);
  size_t filled = 0;
  uint64_t offset = 0, behind = 0;
  // Writes the batch; the trace names the step as the stdio loop did: a
  // failure of the last, partial batch shows where a buffered close would.
  auto flush = [&](const char* trace) {
    if (filled == 0) return true;
    if (output->writeAt(offset, batch.data(), filled) != static_cast<int64_t>(filled)) {
      if (!lastFileFailure().failed()) setLastFileFailure(FailureKind::ioError, 0);
      traceHook("%s\n", trace);
      return false;
    }
    offset += filled;
    filled = 0;
    if (offset - behind >= kWriteBehindStep) {
      output->startWriteBehind();
      behind = offset;
    }
    return true;
  };
  for (;;) {
    if (batch.size() - filled < kGzipCopyStep && !flush("fwrite:err")) {
      gzclose(input);
      return false;
    }
    int count = gzread(input, batch.data() + filled, static_cast<unsigned>(kGzipCopyStep));
    if (count < 0) {
      // A damaged stream, a check value that does not match, a read failure.
      traceHook("gzread:err\n");
      setLastFileFailure(FailureKind::damaged, 0, "the package's compressed stream");
      gzclose(input);
      return false;
    }
    if (count == 0) {
      if (!flush("fclose:err")) {
        gzclose(input);
        return false;
      }
      // Also reports a stream that ended before its gzip trailer.
      if (gzclose(input) != Z_OK) {
        traceHook("gzclose:err\n");
        setLastFileFailure(FailureKind::damaged, 0, "the package ends early");
        return false;
      }
      return true;
    }
    filled += static_cast<size_t>(count);
  }
}

bool gunzipPackage(Env* env, const char* name, PackageObserver* observer) {
  size_t length = std::strlen(name);
  if (length <= kPackageSuffixLength ||
      std::strcmp(name + length - kPackageSuffixLength, kPackageSuffix) != 0) {
    return false;
  }
  std::string outputName(name, length - kPackageSuffixLength);

  gzFile input = gzopen(name, "rb");
  if (input == nullptr) {
    setLastFileFailure(FailureKind::missing, 0, name);
    observer->packageStopped(PackageObserver::Stop::packageUnreadable, name);
    return false;
  }
  gzbuffer(input, kGzipInputBuffer);
  // Created anew, never through a link of that name.
  removeLeftover(env, outputName);
  std::unique_ptr<RandomFile> output = env->createNew(outputName);
  if (output == nullptr) {
    gzclose(input);
    observer->packageStopped(PackageObserver::Stop::outputUnwritable, outputName.c_str());
    return false;
  }
  traceHook("unzip %s -> %s\n", name, outputName.c_str());
  bool copied = copyGzipStream(input, output.get());
  output.reset();
  // The package goes either way: a damaged one is fetched anew next run.
  const Failure failure = lastFileFailure();
  env->deleteFile(name);
  if (!copied) setLastFileFailure(failure.kind, failure.code, failure.detail);
  return copied;
}

}  // namespace corvanth
