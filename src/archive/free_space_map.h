// The unused regions of an archive file, handed out best fit.
#ifndef CORVANTH_ARCHIVE_FREE_SPACE_MAP_H_
#define CORVANTH_ARCHIVE_FREE_SPACE_MAP_H_

#include <cstdint>
#include <map>
#include <set>

namespace corvanth {

struct FreeRegion {
  uint32_t length = 0;
  uint32_t offset = 0;  // file offset, from the start of the file
};

// Length first, then offset: the first region not before (n, 0) is the
// shortest one that holds n bytes, the lowest among equals.
bool operator<(const FreeRegion& a, const FreeRegion& b);

// Invariant: no two regions share a byte, and no byte handed out by
// allocate() is ever in a region again. So no two allocations overlap,
// whatever was added.
class FreeSpaceMap {
 public:
  // Adds the bytes of region that the map does not hold yet (a damaged
  // archive may yield overlapping gaps). Bytes at or past 2^32 are dropped.
  void add(FreeRegion region);
  // Takes the front n bytes of the best-fitting region and returns its
  // offset. When no region holds n bytes, returns the end: endOfFile, or
  // the end of the furthest allocation when that lies beyond it; regions
  // under the bytes returned leave the map. An end past 32 bits comes back
  // as 0xFFFFFFFF, where no write of one byte or more can succeed.
  uint32_t allocate(uint32_t n, uint32_t endOfFile);
  // Sum of all lengths, modulo 2^32.
  uint32_t totalBytes() const;
  const std::set<FreeRegion>& regions() const { return regions_; }

 private:
  void insert(uint64_t offset, uint64_t end);
  // Drops the bytes from..to (exclusive) from every region holding any.
  void removeRange(uint64_t from, uint64_t to);

  std::set<FreeRegion> regions_;          // best-fit order
  std::map<uint32_t, uint32_t> byPlace_;  // offset -> length, the same regions
  uint64_t allocatedEnd_ = 0;             // end of the furthest allocation
};

}  // namespace corvanth

#endif  // CORVANTH_ARCHIVE_FREE_SPACE_MAP_H_
