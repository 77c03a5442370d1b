// The record stage: each record of a decompressed package, in order.
#include "package/package_unpacker.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "package/file_names.h"
#include "package/package_format.h"
#include "platform/env.h"
#include "platform/trace.h"

namespace corvanth {
namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using ScopedFile = std::unique_ptr<std::FILE, FileCloser>;

constexpr size_t kRecordInputBuffer = 64 * 1024;
constexpr size_t kContentReadStep = 4 * 1024 * 1024;

// The directory that holds a record's file or directory; empty for the
// game directory itself.
std::string parentOf(const std::string& path) {
  std::string::size_type slash = path.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

bool readExactly(std::FILE* input, void* out, size_t n) {
  return std::fread(out, 1, n, input) == n;
}

// Reads size bytes of file content; false when the package ends first. The
// buffer grows with the bytes actually read, so a damaged length cannot
// demand a huge allocation up front.
bool readContent(std::FILE* input, uint32_t size, std::vector<char>* content) {
  content->clear();
  size_t done = 0;
  while (done < size) {
    size_t step = std::min<size_t>(size - done, kContentReadStep);
    content->resize(done + step);
    size_t got = std::fread(content->data() + done, 1, step, input);
    done += got;
    if (got < step) return false;
  }
  return true;
}

}  // namespace

bool unpackRecords(Env* env, const char* path, PackageObserver* observer) {
  ScopedFile input(std::fopen(path, "rb"));
  if (input == nullptr) {
    observer->packageStopped(PackageObserver::Stop::recordsUnreadable, path);
    return false;
  }
  std::setvbuf(input.get(), nullptr, _IOFBF, kRecordInputBuffer);
  traceHook("Unpack %s\n", path);

  // Ends the stage on a package that is cut short or damaged; the line
  // saying why has been traced. Earlier records stay applied.
  auto stop = [&](bool result) {
    observer->packageStopped(PackageObserver::Stop::recordsDamaged, path);
    return result;
  };
  std::vector<char> content;  // one file's content at a time
  for (;;) {
    int code = std::fgetc(input.get());
    if (code == EOF) {
      traceHook("code not exist\n");
      // Ending between records without an end record still applied every
      // record; a read error did not.
      return stop(std::ferror(input.get()) == 0);
    }
    int length = std::fgetc(input.get());
    if (length == EOF) {
      traceHook("len not exist\n");
      return stop(false);
    }
    char name[kMaxRecordNameLength];
    if (length == 0 || !readExactly(input.get(), name, static_cast<size_t>(length))) {
      traceHook("name not exist\n");
      return stop(false);
    }
    if (std::memchr(name, '\0', static_cast<size_t>(length)) == nullptr) {
      traceHook("name not terminated\n");
      return stop(false);
    }

    if (code == kRecordEnd) return true;
    if (code != kRecordDirectory && code != kRecordFile) {
      traceHook("error code %c[%d]\n", code, code);
      return stop(false);
    }
    // Nothing outside the game directory is created or replaced.
    if (!isContainedName(name)) {
      traceHook("outside name %s\n", name);
      return stop(false);
    }
    std::string target = nativePath(name);
    // A symbolic link on the way would lead out of the game directory: the
    // record is refused. The record's own name, when a link, is replaced by
    // the rename below, never followed.
    if (!env->isLinkFree(parentOf(target))) {
      traceHook("through a link %s\n", name);
      return stop(false);
    }

    if (code == kRecordDirectory) {
      observer->packageStep(PackageObserver::Step::creatingFolder, name);
      traceHook("mkdir %s\n", name);
      env->makeDirectory(target);  // an existing directory is fine
      continue;
    }

    // A link's target is left as it is.
    if (env->isLinkFree(target) && env->fileExists(target) && env->isReadOnly(target)) {
      env->clearAttributes(target);
    }
    unsigned char sizeField[kDataLengthSize];
    if (!readExactly(input.get(), sizeField, sizeof sizeField)) {
      traceHook("size not exist\n");
      return stop(false);
    }
    uint32_t size = decodeFixed32(sizeField);
    // A file cut short is not written at all.
    if (!readContent(input.get(), size, &content)) {
      traceHook("data not exist\n");
      return stop(false);
    }
    observer->packageStep(PackageObserver::Step::writingFile, name);
    traceHook("mkfile %s\n", name);
    // Replaced as a whole: a crash leaves the old file or the new one, never
    // a file cut short.
    if (!env->replaceFileContents(target, content.data(), size)) {
      traceHook("fwrite:err\n");
      observer->packageStopped(PackageObserver::Stop::fileUnwritable, name);
      return false;
    }
  }
}

}  // namespace corvanth
