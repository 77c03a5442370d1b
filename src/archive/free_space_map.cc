// FreeSpaceMap: unused regions of the archive file in best-fit order.
#include "archive/free_space_map.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace corvanth {

namespace {

constexpr uint64_t kAddressEnd = uint64_t{1} << 32;  // first byte no offset reaches

}  // namespace

bool operator<(const FreeRegion& a, const FreeRegion& b) {
  if (a.length != b.length) return a.length < b.length;
  return a.offset < b.offset;
}

void FreeSpaceMap::insert(uint64_t offset, uint64_t end) {
  if (end <= offset) return;
  FreeRegion region{static_cast<uint32_t>(end - offset), static_cast<uint32_t>(offset)};
  regions_.insert(region);
  byPlace_[region.offset] = region.length;
}

void FreeSpaceMap::add(FreeRegion region) {
  uint64_t at = region.offset;
  const uint64_t end = std::min<uint64_t>(at + region.length, kAddressEnd);
  // Walk the regions that touch at..end in place order and fill the gaps.
  auto it = byPlace_.upper_bound(region.offset);
  if (it != byPlace_.begin()) --it;
  std::vector<std::pair<uint64_t, uint64_t>> gaps;
  for (; it != byPlace_.end() && it->first < end && at < end; ++it) {
    const uint64_t held = it->first, heldEnd = uint64_t{it->first} + it->second;
    if (heldEnd <= at) continue;
    if (at < held) gaps.emplace_back(at, held);
    at = std::max(at, heldEnd);
  }
  if (at < end) gaps.emplace_back(at, end);
  for (const auto& [from, to] : gaps) insert(from, to);
}

void FreeSpaceMap::removeRange(uint64_t from, uint64_t to) {
  if (to <= from) return;
  auto it = byPlace_.upper_bound(static_cast<uint32_t>(std::min(from, kAddressEnd - 1)));
  if (it != byPlace_.begin()) --it;
  while (it != byPlace_.end() && it->first < to) {
    const uint64_t held = it->first, heldEnd = uint64_t{it->first} + it->second;
    if (heldEnd <= from) {
      ++it;
      continue;
    }
    regions_.erase(FreeRegion{it->second, it->first});
    it = byPlace_.erase(it);
    insert(held, std::min(heldEnd, from));  // the part before stays free
    if (heldEnd > to) {
      insert(to, heldEnd);  // and the part after
      break;
    }
  }
}

uint32_t FreeSpaceMap::allocate(uint32_t n, uint32_t endOfFile) {
  auto it = regions_.lower_bound(FreeRegion{n, 0});
  if (it == regions_.end()) {
    // Nothing holds n bytes: the data goes to the end, and a short region
    // that touches the end stays free behind it. The end is never taken
    // below what earlier allocations handed out, even should the caller's
    // file size lag behind its writes.
    const uint64_t end = std::max<uint64_t>(endOfFile, allocatedEnd_);
    removeRange(end, end + n);
    allocatedEnd_ = std::max(allocatedEnd_, end + n);
    return static_cast<uint32_t>(std::min<uint64_t>(end, kAddressEnd - 1));
  }
  FreeRegion region = *it;
  if (n == 0) return region.offset;
  regions_.erase(it);
  byPlace_.erase(region.offset);
  if (region.length > n) insert(uint64_t{region.offset} + n, uint64_t{region.offset} + region.length);
  allocatedEnd_ = std::max<uint64_t>(allocatedEnd_, uint64_t{region.offset} + n);
  return region.offset;
}

uint32_t FreeSpaceMap::totalBytes() const {
  uint32_t total = 0;
  for (const FreeRegion& region : regions_) total += region.length;  // modulo 2^32
  return total;
}

}  // namespace corvanth
