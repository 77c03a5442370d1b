// StagedDownload: the part file and its sidecar.
#include "net/staged_download.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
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

// The sidecar's text: the size, a newline, the name.
std::string sizeText(uint64_t total, const std::string& name) {
  return std::to_string(total) + "\n" + name;
}

}  // namespace

StagedDownload::StagedDownload(Env* env, std::string name)
    : env_(env), name_(std::move(name)), part_(partPathOf(name_)), sizeFile_(sizePathOf(name_)) {}

std::string StagedDownload::partPathOf(const std::string& name) { return stemOf(name) + ".part"; }

std::string StagedDownload::sizePathOf(const std::string& name) { return stemOf(name) + ".size"; }

void StagedDownload::discard(Env* env, const std::string& name) {
  removeLeftover(env, partPathOf(name));
  removeLeftover(env, sizePathOf(name));
}

bool StagedDownload::peek(uint64_t* staged, uint64_t* total) {
  auto info = env_->openRead(sizeFile_);
  if (info == nullptr) return false;
  uint64_t length = info->size();
  if (length > 64 + name_.size()) return false;
  std::string text(length, '\0');
  if (info->readAt(0, text.data(), length) != static_cast<int64_t>(length)) return false;
  size_t newline = text.find('\n');
  if (newline == std::string::npos || newline == 0 || text.substr(newline + 1) != name_) return false;
  for (size_t i = 0; i < newline; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  uint64_t size = 0;
  if (!env_->fileSize(part_, &size)) return false;
  *total = std::strtoull(text.c_str(), nullptr, 10);
  if (size > *total) return false;
  *staged = size;
  return true;
}

bool StagedDownload::open(uint64_t total) {
  close();
  uint64_t staged = 0, known = 0;
  // Staged bytes behind a link are not ours to continue.
  if (!peek(&staged, &known) || known != total || !env_->isLinkFree(part_)) return create(total);
  file_ = env_->openReadWrite(part_, WriteMode::buffered);
  if (file_ == nullptr) return false;
  staged_ = staged;
  behind_ = staged;
  total_ = total;
  return true;
}

bool StagedDownload::restart(uint64_t total) { return create(total); }

bool StagedDownload::create(uint64_t total) {
  file_.reset();
  batch_.clear();
  // The Env cannot truncate: what was staged goes first.
  discard(env_, name_);
  std::string text = sizeText(total, name_);
  if (!env_->replaceFileContents(sizeFile_, text.data(), text.size())) return false;
  file_ = env_->createNew(part_);
  if (file_ == nullptr) return false;
  staged_ = 0;
  behind_ = 0;
  total_ = total;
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

void StagedDownload::close() {
  flush();  // what cannot be written is simply not staged
  file_.reset();
}

bool StagedDownload::keep() {
  // Not synced: a whole patch archive would cost a disk-speed flush while
  // the player waits, and the kept copy only saves a later run a transfer.
  // A copy damaged by a power cut fails the archive's checks (and the
  // manifest's hash) when that run reads it back.
  if (file_ == nullptr || !flush()) return false;
  file_.reset();
  return true;
}

bool StagedDownload::commitTo(const std::string& target) {
  if (file_ == nullptr || !flush() || !file_->sync()) return false;
  file_.reset();
  if (!env_->renameFile(part_, target)) return false;
  env_->deleteFile(sizeFile_);
  return true;
}

}  // namespace corvanth
