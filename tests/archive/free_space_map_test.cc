// FreeSpaceMap: best-fit order, splitting, and requests nothing holds.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "archive/free_space_map.h"

namespace corvanth {

// Found by argument lookup from the standard algorithms.
bool operator==(const FreeRegion& a, const FreeRegion& b) {
  return a.length == b.length && a.offset == b.offset;
}

namespace {

std::vector<FreeRegion> regionsOf(const FreeSpaceMap& map) {
  return {map.regions().begin(), map.regions().end()};
}

struct AllocationCase {
  const char* what;
  std::vector<FreeRegion> before;
  uint32_t request;
  uint32_t expectedOffset;
  std::vector<FreeRegion> after;  // in map order
};

void PrintTo(const AllocationCase& c, std::ostream* os) { *os << c.what; }

class FreeSpaceMapAllocation : public testing::TestWithParam<AllocationCase> {};

TEST_P(FreeSpaceMapAllocation, TakesTheFrontOfTheBestFit) {
  const AllocationCase& c = GetParam();
  FreeSpaceMap map;
  for (const FreeRegion& region : c.before) map.add(region);
  EXPECT_EQ(map.allocate(c.request, 300), c.expectedOffset);
  EXPECT_EQ(regionsOf(map), c.after);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FreeSpaceMapAllocation,
    testing::Values(
        AllocationCase{"exact fit removes", {{54, 146}, {50, 250}}, 50, 250, {{54, 146}}},
        AllocationCase{"shorter request splits", {{54, 146}, {50, 250}}, 40, 250,
                       {{10, 290}, {54, 146}}},
        AllocationCase{"only the longer holds it", {{54, 146}, {50, 250}}, 54, 146, {{50, 250}}},
        AllocationCase{"lowest offset among equals", {{64, 900}, {64, 500}}, 64, 500, {{64, 900}}},
        AllocationCase{"none holds it: end of file", {{54, 146}, {50, 250}}, 60, 300,
                       {{50, 250}, {54, 146}}},
        AllocationCase{"zero bytes: shortest, unchanged", {{54, 146}, {50, 250}, {50, 20}}, 0, 20,
                       {{50, 20}, {50, 250}, {54, 146}}},
        AllocationCase{"empty map: end of file", {}, 10, 300, {}}),
    [](const testing::TestParamInfo<AllocationCase>& info) {
      std::string name = info.param.what;
      for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return name;
    });

TEST(FreeSpaceMap, OrdersByLengthThenOffsetAndHoldsAPairOnce) {
  FreeSpaceMap map;
  map.add({100, 10});
  map.add({20, 500});
  map.add({20, 400});
  map.add({20, 400});
  EXPECT_EQ(regionsOf(map), (std::vector<FreeRegion>{{20, 400}, {20, 500}, {100, 10}}));
  EXPECT_EQ(map.totalBytes(), 140u);
}

TEST(FreeSpaceMap, TotalWrapsModulo32Bits) {
  FreeSpaceMap map;
  map.add({0xFFFFFFF0u, 0x10});
  map.add({0x10u, 0});
  EXPECT_EQ(map.totalBytes(), 0u);  // all 2^32 bytes
}

TEST(FreeSpaceMap, OverlappingAddsHoldEachByteOnce) {
  FreeSpaceMap map;
  map.add({100, 0});
  map.add({50, 20});    // nested: nothing new
  map.add({100, 80});   // overlaps the end: 80 new bytes from 100
  map.add({10, 300});
  map.add({400, 250});  // spans the region at 300
  map.add({0x20, 0xFFFFFFF0u});  // runs past 2^32: cut there
  EXPECT_EQ(regionsOf(map), (std::vector<FreeRegion>{
                                {10, 300}, {0x10, 0xFFFFFFF0u}, {50, 250}, {80, 100},
                                {100, 0}, {340, 310}}));
}

// A map filled with hostile regions (overlapping, nested, past the file's
// end, at the 2^32 edge), then drawn on as a save draws on it: every
// allocation is written at once and the file grows with writes at its end.
// No two writes may share a byte.
TEST(FreeSpaceMap, NoAllocationOverlapsAnotherWhateverWasAdded) {
  uint32_t seed = 12345;
  auto next = [&seed](uint32_t bound) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % bound;
  };
  for (int round = 0; round < 200; ++round) {
    FreeSpaceMap map;
    uint32_t fileSize = 100 + next(400);
    for (int i = 0, n = 1 + next(30); i < n; ++i) {
      switch (next(4)) {
        case 0: map.add({next(300), next(fileSize)}); break;             // inside
        case 1: map.add({next(300), fileSize + next(200)}); break;       // past the end
        case 2: map.add({next(0x100), 0xFFFFFFFFu - next(0x80)}); break;  // 2^32 edge
        default: map.add({next(2000), next(2 * fileSize)}); break;       // anything
      }
    }
    std::vector<std::pair<uint64_t, uint64_t>> written;  // [from, to)
    for (int i = 0, n = 1 + next(12); i < n; ++i) {
      uint32_t length = next(4) == 0 ? 0 : 1 + next(250);
      uint32_t at = map.allocate(length, fileSize);
      uint64_t end = uint64_t{at} + length;
      if (length == 0 || end > 0xFFFFFFFFu) continue;  // no write could land there
      for (const auto& [from, to] : written) {
        ASSERT_TRUE(end <= from || to <= at)
            << "round " << round << ": " << at << "+" << length << " overlaps " << from << ".." << to;
      }
      written.emplace_back(at, end);
      if (end > fileSize) fileSize = static_cast<uint32_t>(end);
    }
  }
}

TEST(FreeSpaceMap, EndAllocationTakesRegionsBeyondTheEndOutOfTheMap) {
  // A region starting past the end of the file: data placed at the end
  // covers it, so it must not be handed out afterwards.
  FreeSpaceMap map;
  map.add({30, 110});
  EXPECT_EQ(map.allocate(50, 100), 100u);
  EXPECT_TRUE(map.regions().empty());
  // The end never falls back below what was handed out, even when the
  // caller's size has not caught up.
  EXPECT_EQ(map.allocate(20, 100), 150u);
}

}  // namespace
}  // namespace corvanth
