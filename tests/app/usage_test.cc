// The usage text: one for both editions, each naming only its own options.
#include "frontend/usage.h"

#include <gtest/gtest.h>

#include <string>

namespace corvanth {
namespace {

struct UsageCase {
  const char* what;
  UsageEdition edition;
  bool namesRateCap;   // the entry reads --max-rate (both do)
  const char* console;  // what --console does there
};

class UsageTextTest : public testing::TestWithParam<UsageCase> {};

TEST_P(UsageTextTest, NamesTheEditionsOwnOptions) {
  const UsageCase& c = GetParam();
  const std::string text = usageText(c.edition);
  EXPECT_EQ(text.find("Usage: corvanth-patch [--console] "), 0u);
  EXPECT_EQ(text.back(), '\n');
  for (const char* shared : {"/repak", "/repair", "--help", "--version", "2 for a usage error"}) {
    EXPECT_NE(text.find(shared), std::string::npos) << shared;
  }
  EXPECT_EQ(text.find("--max-rate=RATE") != std::string::npos, c.namesRateCap);
  EXPECT_NE(text.find(c.console), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Editions, UsageTextTest,
    testing::Values(UsageCase{"Posix", UsageEdition::posix, true, "even when a display is available"},
                    UsageCase{"Windows", UsageEdition::windows, true, "instead of the dialog"}),
    [](const testing::TestParamInfo<UsageCase>& info) { return info.param.what; });

}  // namespace
}  // namespace corvanth
