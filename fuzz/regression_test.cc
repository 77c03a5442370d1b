// Replays every harness over its seeds and over the inputs that fuzzing
// once found (fuzz/regressions/NAME/*), without libFuzzer: a broken
// promise aborts the case.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "harness.h"

namespace corvanth::fuzz {
namespace {

class FuzzRegression : public testing::TestWithParam<Harness> {};

TEST_P(FuzzRegression, SeedsAndStoredFindingsPass) {
  const Harness& harness = GetParam();
  for (const std::string& seed : harness.seeds()) {
    harness.run(reinterpret_cast<const uint8_t*>(seed.data()), seed.size());
  }
  const char* source = std::getenv("CORVANTH_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  std::filesystem::path dir = std::filesystem::path(source) / "fuzz" / "regressions" / harness.name;
  std::error_code ec;
  int replayed = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    std::string input = readWholeFile(entry.path().string());
    SCOPED_TRACE(entry.path().string());
    harness.run(reinterpret_cast<const uint8_t*>(input.data()), input.size());
    ++replayed;
  }
  RecordProperty("replayed", replayed);
}

INSTANTIATE_TEST_SUITE_P(Harnesses, FuzzRegression, testing::ValuesIn(allHarnesses()),
                         [](const testing::TestParamInfo<Harness>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace corvanth::fuzz
