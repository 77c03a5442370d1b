// StagedDownload: the part file and its sidecar.
#include "net/staged_download.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <utility>

namespace corvanth {

namespace {

// Transports hand over pieces of a few KiB; the file gets them in writes of
// up to this many bytes, each a fraction of the system calls.
constexpr size_t kBatchBytes = 1u << 20;
// Staged bytes between two requests to start writing them to disk.
constexpr uint64_t kWriteBehindStep = 32u << 20;

// 64-bit FNV-1a: stable across runs and editions, which is all it needs.
uint64_t hashOf(const std::string& text) {
  uint64_t hash = 0xcbf29ce484222325ull;
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 0x100000001b3ull;
  }
  return hash;
}

std::string stemOf(const std::string& name) {
  char text[40];
  std::snprintf(text, sizeof text, ".corvanth-%016" PRIx64, hashOf(name));
  return text;
}

// The sidecar's text: the size, the synced length and the validator, each
// on a line of its own, then the name.
std::string sidecarText(uint64_t total, uint64_t synced, const std::string& validator,
                        const std::string& name) {
  return std::to_string(total) + "\n" + std::to_string(synced) + "\n" + validator + "\n" + name;
}

// A decimal number of at most 19 digits and nothing else.
bool parseDecimal(std::string_view text, uint64_t* value) {
  if (text.empty() || text.size() > 19) return false;
  uint64_t number = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + static_cast<uint64_t>(c - '0');
  }
  *value = number;
  return true;
}

// Validators are header values and FTP facts: short, one line.
constexpr size_t kMaxValidatorLength = 200;

}  // namespace

StagedDownload::StagedDownload(Env* env, std::string name)
    : env_(env), name_(std::move(name)), part_(partPathOf(name_)), sizeFile_(sizePathOf(name_)) {}

std::string StagedDownload::partPathOf(const std::string& name) { return stemOf(name) + ".part"; }

std::string StagedDownload::sizePathOf(const std::string& name) { return stemOf(name) + ".size"; }

void StagedDownload::discard(Env* env, const std::string& name) {
  removeLeftover(env, partPathOf(name));
  removeLeftover(env, sizePathOf(name));
}

void StagedDownload::sweepLeftover(Env* env, const std::string& name) {
  const bool part = env->fileExists(partPathOf(name));
  const bool sidecar = env->fileExists(sizePathOf(name));
  if (part != sidecar) discard(env, name);
}

bool StagedDownload::peek(uint64_t* staged, uint64_t* total, std::string* validator) {
  auto info = env_->openRead(sizeFile_);
  if (info == nullptr) return false;
  uint64_t length = info->size();
  if (length > 64 + kMaxValidatorLength + name_.size()) return false;
  std::string text(length, '\0');
  if (info->readAt(0, text.data(), length) != static_cast<int64_t>(length)) return false;
  info.reset();
  const size_t first = text.find('\n');
  const size_t second = first == std::string::npos ? first : text.find('\n', first + 1);
  const size_t third = second == std::string::npos ? second : text.find('\n', second + 1);
  if (third == std::string::npos || text.substr(third + 1) != name_) return false;
  uint64_t size = 0, complete = 0, synced = 0;
  if (!parseDecimal(std::string_view(text).substr(0, first), &complete) ||
      !parseDecimal(std::string_view(text).substr(first + 1, second - first - 1), &synced) ||
      synced > complete || !env_->fileSize(part_, &size)) {
    return false;
  }
  // Bytes past the synced length may be lost or zeroed; a file shorter than
  // it lost what it claimed.
  if (size < synced) return false;
  *total = complete;
  *staged = synced;
  if (validator != nullptr) *validator = text.substr(second + 1, third - second - 1);
  return true;
}

bool StagedDownload::open(uint64_t total) {
  close();
  uint64_t staged = 0, known = 0;
  std::string validator;
  // Staged bytes behind a link are not ours to continue.
  if (!peek(&staged, &known, &validator) || known != total || !env_->isLinkFree(part_)) {
    return create(total);
  }
  file_ = env_->openReadWrite(part_, WriteMode::buffered);
  if (file_ == nullptr) return false;
  // Appends go at the synced length; anything after it is written anew.
  staged_ = staged;
  recorded_ = staged;
  validator_ = validator;
  behind_ = staged;
  total_ = total;
  return true;
}

bool StagedDownload::restart(uint64_t total) {
  validator_.clear();
  return create(total);
}

bool StagedDownload::create(uint64_t total) {
  file_.reset();
  batch_.clear();
  // The Env cannot truncate: what was staged goes first.
  discard(env_, name_);
  total_ = total;
  if (!writeSidecar(0)) return false;
  file_ = env_->createNew(part_);
  if (file_ == nullptr) return false;
  staged_ = 0;
  behind_ = 0;
  return true;
}

bool StagedDownload::append(const void* data, size_t n) {
  if (file_ == nullptr) return false;
  if ((n >= kDirectWriteBytes || batch_.size() + n > kBatchBytes) && !flush()) return false;
  if (n >= kDirectWriteBytes) {
    if (file_->writeAt(staged_, data, n) != static_cast<int64_t>(n)) return false;
    staged_ += n;
    writeBehind();
    return true;
  }
  if (batch_.capacity() < kBatchBytes) batch_.reserve(kBatchBytes);
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  batch_.insert(batch_.end(), bytes, bytes + n);
  staged_ += n;
  return true;
}

bool StagedDownload::flush() {
  if (batch_.empty()) return true;
  const uint64_t at = staged_ - batch_.size();
  const bool written =
      file_ != nullptr &&
      file_->writeAt(at, batch_.data(), batch_.size()) == static_cast<int64_t>(batch_.size());
  if (!written) staged_ = at;
  batch_.clear();
  if (written) writeBehind();
  return written;
}

void StagedDownload::writeBehind() {
  if (writeBehind_ && staged_ - behind_ >= kWriteBehindStep) {
    file_->startWriteBehind();
    behind_ = staged_;
  }
}

bool StagedDownload::read(uint64_t offset, void* out, size_t n) {
  if (file_ == nullptr || !flush()) return false;
  return file_->readAt(offset, out, n) == static_cast<int64_t>(n);
}

bool StagedDownload::writeSidecar(uint64_t synced) {
  if (validator_.size() > kMaxValidatorLength || validator_.find('\n') != std::string::npos) {
    validator_.clear();
  }
  std::string text = sidecarText(total_, synced, validator_, name_);
  if (!env_->replaceFileContents(sizeFile_, text.data(), text.size())) return false;
  recorded_ = synced;
  return true;
}

bool StagedDownload::syncAndRecord() {
  if (file_ == nullptr || !flush() || !file_->sync()) return false;
  return staged_ == recorded_ || writeSidecar(staged_);
}

void StagedDownload::close() {
  if (file_ == nullptr) return;
  // What cannot be written or synced is simply not staged.
  syncAndRecord();
  file_.reset();
}

bool StagedDownload::keep() {
  // Synced like any staged bytes: a later run trusts a kept copy by its
  // recorded length, and a power cut must not leave it whole in length with
  // zeros inside.
  if (!syncAndRecord()) return false;
  file_.reset();
  return true;
}

bool StagedDownload::commitTo(const std::string& target) {
  if (file_ == nullptr || !flush() || !file_->sync()) return false;
  file_.reset();
  if (!env_->renameFile(part_, target)) return false;
  // A sidecar that a crash leaves here claims nothing (its part file is
  // gone); sweepLeftovers removes it.
  env_->deleteFile(sizeFile_);
  return true;
}

}  // namespace corvanth
