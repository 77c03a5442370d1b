// Sees every byte of a patch file in order, from its first, while it is
// obtained: from the network, from a staged part of an earlier attempt, or
// from a complete local copy. The trust checks hash through it, so a patch
// is hashed as it arrives rather than in a second pass.
#ifndef CORVANTH_NET_DOWNLOAD_TAP_H_
#define CORVANTH_NET_DOWNLOAD_TAP_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace corvanth {

class DownloadTap {
 public:
  virtual ~DownloadTap() = default;
  // The next bytes of the file, in order.
  virtual void consume(const uint8_t* data, size_t n) = 0;
  // The transfer starts over from byte 0; everything consumed is void.
  virtual void restart() = 0;
  // The file is complete (all bytes consumed). False refuses it: the
  // transfer counts as failed and what was obtained is not used.
  virtual bool accept() = 0;
  // After a refusing accept(): what was expected and what arrived, for the
  // run log.
  virtual std::string refusal() const { return std::string(); }
};

}  // namespace corvanth

#endif  // CORVANTH_NET_DOWNLOAD_TAP_H_
