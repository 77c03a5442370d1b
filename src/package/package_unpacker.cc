// The record stage: each record of a decompressed package, in order, its
// files written under temporary names and put in place together.
#include "package/package_unpacker.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "package/file_names.h"
#include "package/package_format.h"
#include "platform/env.h"
#include "platform/failure.h"
#include "platform/trace.h"

namespace corvanth {
namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using ScopedFile = std::unique_ptr<std::FILE, FileCloser>;

constexpr size_t kRecordInputBuffer = 256 * 1024;
// Content is copied from the package to its file in pieces of this size.
constexpr size_t kContentStep = 1u << 20;

// The directory that holds a record's file or directory; empty for the
// game directory itself.
std::string parentOf(const std::string& path) {
  std::string::size_type slash = path.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

bool readExactly(std::FILE* input, void* out, size_t n) {
  return std::fread(out, 1, n, input) == n;
}

// The files written so far, waiting to be put in place together.
class PendingFiles {
 public:
  explicit PendingFiles(Env* env) : env_(env) {}

  // Writes size bytes of content from input under target's temporary name.
  // False with *cutShort when the package ends first (nothing is left of
  // the file), or without it when the file cannot be written.
  bool write(const std::string& target, std::FILE* input, uint32_t size, bool* cutShort) {
    *cutShort = false;
    const std::string temporary = target + kUnpackSuffix;
    // A leftover of a crashed run, or a link of that name, goes first; a
    // file listed twice keeps its later content.
    removeLeftover(env_, temporary);
    std::unique_ptr<RandomFile> file = env_->createNew(temporary);
    if (file == nullptr) return false;
    buffer_.resize(std::min<size_t>(std::max<size_t>(size, 1), kContentStep));
    for (uint32_t done = 0; done < size;) {
      const size_t step = std::min<size_t>(size - done, buffer_.size());
      if (!readExactly(input, buffer_.data(), step)) {
        *cutShort = true;
        file.reset();
        env_->deleteFile(temporary);
        return false;
      }
      if (file->writeAt(done, buffer_.data(), step) != static_cast<int64_t>(step)) {
        if (!lastFileFailure().failed()) setLastFileFailure(FailureKind::ioError, 0, temporary);
        file.reset();
        env_->deleteFile(temporary);
        return false;
      }
      done += static_cast<uint32_t>(step);
    }
    // The disk starts now, so that the sync below finds little left.
    file->startWriteBehind();
    if (index_.count(target) == 0) {
      index_[target] = order_.size();
      order_.push_back(target);
    }
    return true;
  }

  // Sync every file, then rename each into place, then sync each directory
  // once. False (with the failure recorded) at the first step that fails;
  // the files not yet renamed stay under their temporary names.
  bool putInPlace() {
    for (const std::string& target : order_) {
      std::unique_ptr<RandomFile> file = env_->openReadWrite(target + kUnpackSuffix,
                                                             WriteMode::buffered);
      if (file == nullptr || !file->sync()) return fail();
    }
    std::set<std::string> directories;
    for (const std::string& target : order_) {
      // A read-only file of that name is replaced as the player would expect;
      // a link's target is left as it is.
      if (env_->isLinkFree(target) && env_->fileExists(target) && env_->isReadOnly(target)) {
        env_->clearAttributes(target);
      }
      if (!env_->renameUnsynced(target + kUnpackSuffix, target)) return fail();
      directories.insert(parentOf(target));
    }
    for (const std::string& directory : directories) {
      if (!env_->syncDirectory(directory)) return fail();
    }
    order_.clear();
    index_.clear();
    return true;
  }

  // Deletes the temporary files not put in place.
  void discard() {
    for (const std::string& target : order_) env_->deleteFile(target + kUnpackSuffix);
    order_.clear();
    index_.clear();
  }

 private:
  bool fail() {
    if (!lastFileFailure().failed()) setLastFileFailure(FailureKind::ioError, 0);
    const Failure failure = lastFileFailure();
    discard();
    setLastFileFailure(failure.kind, failure.code, failure.detail);
    return false;
  }

  Env* env_;  // not owned
  std::vector<std::string> order_;            // targets, in record order
  std::map<std::string, size_t> index_;       // target -> position in order_
  std::vector<char> buffer_;
};

}  // namespace

bool unpackRecords(Env* env, const char* path, PackageObserver* observer) {
  ScopedFile input(std::fopen(path, "rb"));
  if (input == nullptr) {
    setLastFileFailure(failureKindOfErrno(errno), errno, path);
    observer->packageStopped(PackageObserver::Stop::recordsUnreadable, path);
    return false;
  }
  std::setvbuf(input.get(), nullptr, _IOFBF, kRecordInputBuffer);
  traceHook("Unpack %s\n", path);
  clearLastFileFailure();

  PendingFiles pending(env);
  // Ends the stage on a package that is cut short or damaged; the line
  // saying why has been traced. Earlier records stay applied.
  auto stop = [&](bool result, PackageObserver::Stop why, FailureKind kind) {
    if (!pending.putInPlace()) {
      observer->packageStopped(PackageObserver::Stop::fileUnwritable, path);
      return false;
    }
    setLastFileFailure(kind, 0, path);
    observer->packageStopped(why, path);
    return result;
  };
  auto damaged = [&](bool result) {
    return stop(result, PackageObserver::Stop::recordsDamaged, FailureKind::damaged);
  };
  for (;;) {
    int code = std::fgetc(input.get());
    if (code == EOF) {
      traceHook("code not exist\n");
      // Ending between records without an end record still applied every
      // record; a read error did not.
      return damaged(std::ferror(input.get()) == 0);
    }
    int length = std::fgetc(input.get());
    if (length == EOF) {
      traceHook("len not exist\n");
      return damaged(false);
    }
    char name[kMaxRecordNameLength];
    if (length == 0 || !readExactly(input.get(), name, static_cast<size_t>(length))) {
      traceHook("name not exist\n");
      return damaged(false);
    }
    if (std::memchr(name, '\0', static_cast<size_t>(length)) == nullptr) {
      traceHook("name not terminated\n");
      return damaged(false);
    }

    if (code == kRecordEnd) {
      if (!pending.putInPlace()) {
        observer->packageStopped(PackageObserver::Stop::fileUnwritable, path);
        return false;
      }
      return true;
    }
    if (code != kRecordDirectory && code != kRecordFile) {
      traceHook("error code %c[%d]\n", code, code);
      return damaged(false);
    }
    // Nothing outside the game directory is created or replaced.
    if (!isContainedName(name)) {
      traceHook("outside name %s\n", name);
      return stop(false, PackageObserver::Stop::recordsDamaged, FailureKind::refusedPath);
    }
    std::string target = nativePath(name);
    // A symbolic link on the way would lead out of the game directory: the
    // record is refused. The record's own name, when a link, is replaced by
    // the rename, never followed.
    if (!env->isLinkFree(parentOf(target))) {
      traceHook("through a link %s\n", name);
      return stop(false, PackageObserver::Stop::recordsDamaged, FailureKind::refusedPath);
    }

    if (code == kRecordDirectory) {
      observer->packageStep(PackageObserver::Step::creatingFolder, name);
      traceHook("mkdir %s\n", name);
      env->makeDirectory(target);  // an existing directory is fine
      continue;
    }

    unsigned char sizeField[kDataLengthSize];
    if (!readExactly(input.get(), sizeField, sizeof sizeField)) {
      traceHook("size not exist\n");
      return damaged(false);
    }
    uint32_t size = decodeFixed32(sizeField);
    bool cutShort = false;
    const bool written = pending.write(target, input.get(), size, &cutShort);
    if (!written && cutShort) {
      // A file cut short is not written at all.
      traceHook("data not exist\n");
      return damaged(false);
    }
    observer->packageStep(PackageObserver::Step::writingFile, name);
    traceHook("mkfile %s\n", name);
    if (!written) {
      traceHook("fwrite:err\n");
      const Failure failure = lastFileFailure();
      pending.putInPlace();  // the earlier records stay applied
      setLastFileFailure(failure.kind, failure.code, failure.detail);
      observer->packageStopped(PackageObserver::Stop::fileUnwritable, name);
      return false;
    }
  }
}

}  // namespace corvanth
