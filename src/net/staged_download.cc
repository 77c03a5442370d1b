// StagedDownload: the part file and its sidecar.
#include "net/staged_download.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace corvanth {

namespace {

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
  if (env->fileExists(partPathOf(name))) env->deleteFile(partPathOf(name));
  if (env->fileExists(sizePathOf(name))) env->deleteFile(sizePathOf(name));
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
  uint64_t staged = 0, known = 0;
  if (!peek(&staged, &known) || known != total) return create(total);
  file_ = env_->openReadWrite(part_, WriteMode::buffered);
  if (file_ == nullptr) return false;
  staged_ = staged;
  total_ = total;
  return true;
}

bool StagedDownload::restart(uint64_t total) { return create(total); }

bool StagedDownload::create(uint64_t total) {
  file_.reset();
  // The Env cannot truncate: what was staged goes first.
  discard(env_, name_);
  std::string text = sizeText(total, name_);
  if (!env_->replaceFileContents(sizeFile_, text.data(), text.size())) return false;
  file_ = env_->openReadWrite(part_, WriteMode::buffered);
  if (file_ == nullptr) return false;
  staged_ = 0;
  total_ = total;
  return true;
}

bool StagedDownload::append(const void* data, size_t n) {
  if (file_ == nullptr) return false;
  if (file_->writeAt(staged_, data, n) != static_cast<int64_t>(n)) return false;
  staged_ += n;
  return true;
}

bool StagedDownload::read(uint64_t offset, void* out, size_t n) {
  if (file_ == nullptr) return false;
  return file_->readAt(offset, out, n) == static_cast<int64_t>(n);
}

bool StagedDownload::keep() {
  if (file_ == nullptr || !file_->sync()) return false;
  file_.reset();
  return true;
}

bool StagedDownload::commitTo(const std::string& target) {
  if (file_ == nullptr || !file_->sync()) return false;
  file_.reset();
  if (!env_->renameFile(part_, target)) return false;
  env_->deleteFile(sizeFile_);
  return true;
}

}  // namespace corvanth
