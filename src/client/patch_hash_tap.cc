// PatchHashTap: size and SHA-256 of a patch file while it arrives.
#include "client/patch_hash_tap.h"

#include <cstring>
#include <utility>

namespace corvanth {

PatchHashTap::PatchHashTap(uint64_t expectedSize, const trust::Sha256Digest& expectedDigest)
    : expectedSize_(expectedSize), expectedDigest_(expectedDigest) {
  // A small file is hashed in place; a thread would cost more than it saves.
  if (expectedSize_ > kPieceSize) helper_ = std::thread(&PatchHashTap::hashLoop, this);
  // Reserving one piece up front means filling a piece never reallocates.
  filling_.reserve(kPieceSize);
}

PatchHashTap::~PatchHashTap() {
  // Without a helper thread there is nothing to stop. stopping_ is set under the lock so the
  // helper's wait predicate sees it, and the helper still hashes any queued pieces before it
  // exits.
  if (!helper_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  helper_.join();
}

void PatchHashTap::hashLoop() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
    if (waiting_.empty()) return;  // stopping, nothing left
    std::vector<uint8_t> piece = std::move(waiting_.front());
    waiting_.pop_front();
    busy_ = true;
    // Hashing runs outside the lock so the transfer can keep queuing pieces. busy_ stays true
    // meanwhile, so drain cannot return while a piece is in flight. The emptied buffer goes to
    // spare_ for reuse.
    lock.unlock();
    hash_.update(piece.data(), piece.size());
    piece.clear();
    lock.lock();
    spare_.push_back(std::move(piece));
    busy_ = false;
    // Wake the transfer only when it waits and there is room again, and the
    // drain when everything is hashed.
    if ((full_ && waiting_.size() <= kResumeWaitingPieces) || waiting_.empty()) {
      changed_.notify_all();
    }
  }
}

void PatchHashTap::consume(const uint8_t* data, size_t n) {
  if (tooLong_) return;
  // The check is written as a subtraction so consumed_ + n cannot overflow, and consumed_ never
  // exceeds expectedSize_. For example, expected 100, consumed 90 and n 20 give 20 > 10, so the
  // call marks tooLong and keeps nothing.
  if (n > expectedSize_ - consumed_) {
    tooLong_ = true;  // more than the manifest says: refused at accept()
    return;
  }
  consumed_ += n;
  while (n != 0) {
    size_t room = kPieceSize - filling_.size();
    size_t take = n < room ? n : room;
    filling_.insert(filling_.end(), data, data + take);
    data += take;
    n -= take;
    if (filling_.size() == kPieceSize) handOver();
  }
}

void PatchHashTap::handOver() {
  if (filling_.empty()) return;
  if (!helper_.joinable()) {
    hash_.update(filling_.data(), filling_.size());
    filling_.clear();
    return;
  }
  std::vector<uint8_t> next;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    // The queue is bounded: at kMaxWaitingPieces the transfer blocks until the helper brings it
    // down to kResumeWaitingPieces. full_ tells the helper that it must wake the transfer.
    if (waiting_.size() >= kMaxWaitingPieces) {
      full_ = true;
      changed_.wait(lock, [this] { return waiting_.size() <= kResumeWaitingPieces; });
      full_ = false;
    }
    waiting_.push_back(std::move(filling_));
    if (!spare_.empty()) {
      next = std::move(spare_.back());
      spare_.pop_back();
    }
  }
  changed_.notify_all();
  // A buffer from spare_ is reused when there is one; otherwise a fresh vector is reserved.
  next.reserve(kPieceSize);
  filling_ = std::move(next);
}

void PatchHashTap::drain() {
  if (!helper_.joinable()) return;
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return waiting_.empty() && !busy_; });
}

void PatchHashTap::restart() {
  {
    // Queued pieces are dropped unhashed. drain then waits out a piece still being hashed, so the
    // reset below cannot overlap a helper update.
    std::lock_guard<std::mutex> lock(mutex_);
    waiting_.clear();
  }
  drain();
  filling_.clear();
  hash_.reset();
  consumed_ = 0;
  tooLong_ = false;
}

bool PatchHashTap::accept() {
  // The last partial piece is handed over and drained first, so the hash covers every byte. A
  // wrong size refuses without finishing the hash.
  handOver();
  drain();
  if (tooLong_ || consumed_ != expectedSize_) return false;
  received_ = hash_.finish();
  finished_ = true;
  return received_ == expectedDigest_;
}

std::string PatchHashTap::refusal() const {
  auto hex = [](const trust::Sha256Digest& d) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (uint8_t b : d) {
      text += kDigits[b >> 4];
      text += kDigits[b & 15];
    }
    return text;
  };
  std::string text = "expected " + std::to_string(expectedSize_) + " bytes, SHA-256 " +
                     hex(expectedDigest_) + "; received ";
  if (tooLong_) return text + "more than " + std::to_string(expectedSize_) + " bytes";
  text += std::to_string(consumed_) + " bytes";
  // finished_ is set only once a digest was computed. For example, a short file reads "expected 10
  // bytes, SHA-256 …; received 7 bytes".
  if (finished_) text += ", SHA-256 " + hex(received_);
  return text;
}

}  // namespace corvanth
