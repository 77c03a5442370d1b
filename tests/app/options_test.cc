// The options both entries read: one table of command lines and what each
// must give.
#include "frontend/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvanth {
namespace {

// One row per command line. Besides the arguments, the environment's rate and the outcome, a run
// checks the console flag, the rate and the command line that is passed on. A usage error checks
// part of its message and whether usage is shown.
struct OptionsCase {
  const char* what;
  std::vector<std::string> args;
  uint64_t environmentRate;
  OptionsOutcome outcome;
  bool console;
  uint64_t maxRate;
  const char* commandLine;
  const char* error;  // a part of the error line; "" when none
  bool showUsage;
};

class ClientOptionsTest : public testing::TestWithParam<OptionsCase> {};

TEST_P(ClientOptionsTest, ReadsTheCommandLine) {
  const OptionsCase& c = GetParam();
  ClientOptions options;
  std::string error;
  bool showUsage = false;
  // This is an ASSERT, so a wrong outcome stops the case before checking fields that outcome never
  // fills.
  ASSERT_EQ(readClientOptions(c.args, c.environmentRate, &options, &error, &showUsage),
            c.outcome);
  if (c.outcome == OptionsOutcome::usageError) {
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    EXPECT_EQ(showUsage, c.showUsage);
    return;
  }
  // Help and version fill no options, so there is nothing more to compare.
  if (c.outcome != OptionsOutcome::run) return;
  EXPECT_EQ(options.console, c.console);
  EXPECT_EQ(options.maxRate, c.maxRate);
  EXPECT_EQ(options.commandLine, c.commandLine);
}

// Rate suffixes are binary: "2M" expects 2 * 1048576 = 2097152 bytes.
constexpr uint64_t kMiB = 1024 * 1024;

// The rows show that --console stays in the command line passed on, while --max-rate is taken out.
// The option overrides the environment's rate, and -h before an unknown option gives help, not an
// error. A rate that does not parse is an error without usage, unlike an unknown option. Non-ASCII
// argument bytes are kept as they came.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, ClientOptionsTest,
    testing::Values(
        OptionsCase{"Nothing", {}, 0, OptionsOutcome::run, false, 0, "", "", false},
        OptionsCase{"RepakAndConsole", {"--console", "/repak"}, 0, OptionsOutcome::run, true, 0,
                    "--console /repak", "", false},
        OptionsCase{"RateOption", {"--max-rate=2M"}, 0, OptionsOutcome::run, false, 2 * kMiB, "",
                    "", false},
        OptionsCase{"EnvironmentRate", {"/repak"}, 512 * 1024, OptionsOutcome::run, false,
                    512 * 1024, "/repak", "", false},
        OptionsCase{"OptionOverridesEnvironment", {"--max-rate=1M"}, 512 * 1024,
                    OptionsOutcome::run, false, kMiB, "", "", false},
        OptionsCase{"RateThatIsNoRate", {"--max-rate=fast"}, 0, OptionsOutcome::usageError,
                    false, 0, "", "'--max-rate=fast' names no rate", false},
        OptionsCase{"UnknownOption", {"--fast"}, 0, OptionsOutcome::usageError, false, 0, "",
                    "unknown option '--fast'", true},
        OptionsCase{"HelpFirst", {"-h", "--fast"}, 0, OptionsOutcome::help, false, 0, "", "",
                    false},
        OptionsCase{"Version", {"--version"}, 0, OptionsOutcome::version, false, 0, "", "",
                    false},
        OptionsCase{"KoreanArgumentKept", {"/repak", "\xEA\xB2\x8C\xEC\x9E\x84"}, 0,
                    OptionsOutcome::run, false, 0, "/repak \xEA\xB2\x8C\xEC\x9E\x84", "", false}),
    [](const testing::TestParamInfo<OptionsCase>& info) { return info.param.what; });

}  // namespace
}  // namespace corvanth
