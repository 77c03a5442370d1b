// FileByteSource, WritableFile, MemoryByteSource and MappedByteSource.
#include "archive/byte_source.h"

#include <algorithm>
#include <utility>

namespace corvanth {

namespace {

// Sizes and offsets are 32-bit: a larger file is refused rather than read
// with wrapped offsets.
constexpr uint64_t kMaxFileSize = 0xFFFFFFFFu;

// offset + length without wrap-around.
bool rangeFits(uint32_t offset, uint32_t length, uint32_t size) {
  // size - offset is compared instead of computing offset + length, which could wrap. For example,
  // with size 0x100, offset 0xF0 and length 0x20, the check gives 0x20 > 0x10, so the range is
  // refused.
  return offset <= size && length <= size - offset;
}

}  // namespace

FileByteSource::FileByteSource(Env* env) : env_(env) {}

FileByteSource::~FileByteSource() { close(); }

bool FileByteSource::adopt(std::unique_ptr<RandomFile> file) {
  if (file == nullptr) return false;
  uint64_t size = file->size();
  // A file too large is refused while the handle still holds it, and the unique_ptr closes it on
  // return.
  if (size > kMaxFileSize) return false;
  handle_ = std::move(file);
  fileSize_ = static_cast<uint32_t>(size);
  return true;
}

bool FileByteSource::openRead(const std::string& path) {
  // Closing first means a failed open leaves the source closed, not still reading the previous
  // file.
  close();
  return adopt(env_->openRead(path));
}

void FileByteSource::close() { handle_.reset(); }

const uint8_t* FileByteSource::read(uint32_t offset, uint32_t length) {
  if (handle_ == nullptr || !rangeFits(offset, length, fileSize_)) return nullptr;
  buffer_.resize(length);
  static const uint8_t kEmpty = 0;
  // A zero-length read returns a static byte, so null always means failure and never just "no
  // bytes".
  if (length == 0) return &kEmpty;
  if (handle_->readAt(offset, buffer_.data(), length) != static_cast<int64_t>(length)) {
    return nullptr;
  }
  return buffer_.data();
}

bool WritableFile::openReadWrite(const std::string& path, WriteMode mode) {
  close();
  // Clearing the failure mark means a run that failed on the previous file does not fail syncs on
  // this one.
  gatherFailed_ = false;
  return adopt(env_->openReadWrite(path, mode));
}

bool WritableFile::createNew(const std::string& path) {
  close();
  gatherFailed_ = false;
  return adopt(env_->createNew(path));
}

WritableFile::~WritableFile() { close(); }

void WritableFile::close() {
  // Gathered bytes are sent before the handle goes. A failure only sets gatherFailed_, which the
  // next open clears.
  sendGathered();
  FileByteSource::close();
}

void WritableFile::gatherWrites(size_t limit) {
  // The current run is sent under the old limit first. A limit of 0 swaps in an empty vector to
  // release its memory, and any other limit reserves space so appends up to it do not reallocate.
  sendGathered();
  gatherLimit_ = limit;
  if (limit == 0) {
    gathered_ = std::vector<uint8_t>();
  } else {
    gathered_.reserve(limit);
  }
}

bool WritableFile::writeAt(uint32_t offset, const void* data, uint32_t length) {
  if (handle_ == nullptr) return false;
  // Writing nothing extends nothing: fileSize must not claim unwritten bytes.
  if (length == 0) return true;
  // The file's end must stay addressable with 32-bit offsets.
  if (static_cast<uint64_t>(offset) + length > kMaxFileSize) return false;
  if (gatherLimit_ == 0) return writeNow(offset, data, length);
  // After a gathered run fails, every later gathered write is refused until the file is reopened.
  if (gatherFailed_) return false;
  // Large writes skip the buffer: the run is sent first so order is kept, then the data goes
  // straight out.
  if (length >= std::min(gatherLimit_, kDirectWriteBytes)) {
    return sendGathered() && writeNow(offset, data, length);
  }
  // A write joins the run only when it starts exactly where the run ends. For example, a 50-byte
  // run at 100 takes a write at 150, but a write at 200, or one that would pass the limit, sends
  // the run first.
  const bool continues = !gathered_.empty() && offset == gatheredOffset_ + gathered_.size();
  if (!continues || gathered_.size() + length > gatherLimit_) {
    if (!sendGathered()) return false;
  }
  if (gathered_.empty()) gatheredOffset_ = offset;
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  gathered_.insert(gathered_.end(), bytes, bytes + length);
  // The size grows while the bytes are still in memory; read() sends them before reading.
  if (offset + length > fileSize_) fileSize_ = offset + length;
  return true;
}

bool WritableFile::writeNow(uint32_t offset, const void* data, uint32_t length) {
  if (handle_->writeAt(offset, data, length) != static_cast<int64_t>(length)) return false;
  // A short write returns before this point, so fileSize_ is left unchanged.
  if (offset + length > fileSize_) fileSize_ = offset + length;
  return true;
}

bool WritableFile::sendGathered() {
  if (gathered_.empty()) return !gatherFailed_;
  if (handle_ == nullptr ||
      handle_->writeAt(gatheredOffset_, gathered_.data(), gathered_.size()) !=
          static_cast<int64_t>(gathered_.size())) {
    gatherFailed_ = true;
  }
  // The run is cleared even when its write failed, and the failure is kept in gatherFailed_ for
  // later calls.
  gathered_.clear();
  return !gatherFailed_;
}

bool WritableFile::sync() { return sendGathered() && handle_ != nullptr && handle_->sync(); }

void WritableFile::startWriteBehind() {
  // A failed send shows at the next sync.
  if (sendGathered() && handle_ != nullptr) handle_->startWriteBehind();
}

const uint8_t* WritableFile::read(uint32_t offset, uint32_t length) {
  if (!sendGathered()) return nullptr;
  return FileByteSource::read(offset, length);
}

const uint8_t* MemoryByteSource::read(uint32_t offset, uint32_t length) {
  if (!rangeFits(offset, length, size())) return nullptr;
  static const uint8_t kEmpty = 0;
  // An empty vector may have a null data(), so the static byte keeps null meaning failure. offset
  // may equal size when length is 0.
  return bytes.empty() ? &kEmpty : bytes.data() + offset;
}

bool MappedByteSource::open(Env* env, const std::string& path) {
  std::unique_ptr<MappedFile> file = env->mapReadOnly(path);
  // When the mapping fails, any earlier mapping stays open.
  if (file == nullptr || file->size() > UINT32_MAX) return false;
  file_ = std::move(file);
  return true;
}

uint32_t MappedByteSource::size() const {
  return file_ == nullptr ? 0 : static_cast<uint32_t>(file_->size());
}

const uint8_t* MappedByteSource::read(uint32_t offset, uint32_t length) {
  if (!rangeFits(offset, length, size())) return nullptr;
  static const uint8_t kEmpty = 0;
  // A zero-size mapping may have no usable data pointer, so the static byte is returned instead.
  return size() == 0 ? &kEmpty : file_->data() + offset;
}

}  // namespace corvanth
