// The player's rate cap as written on a command line or in the environment:
// a number of bytes per second with an optional unit, "512k", "2M", "1.5M",
// "100000". Units are binary: k = 1024, M = 1024 x 1024, G = 1024^3; a
// trailing "B" or "/s" is allowed ("2MB/s").
#ifndef CORVANTH_NET_RATE_TEXT_H_
#define CORVANTH_NET_RATE_TEXT_H_

#include <cstdint>
#include <string_view>

namespace corvanth {

// The option a front-end takes, and the environment variable a launcher sets.
constexpr const char* kMaxRateOption = "--max-rate=";
constexpr const char* kMaxRateVariable = "CORVANTH_MAX_RATE";

// False, leaving bytesPerSecond alone, for text that is no rate or is 0.
bool parseRate(std::string_view text, uint64_t* bytesPerSecond);

// One command-line argument: not the rate option, the option with a rate,
// or the option with text that is no rate (a usage error).
enum class RateOption { other, valid, invalid };
RateOption readRateOption(std::string_view argument, uint64_t* bytesPerSecond);

// The cap a launcher set in kMaxRateVariable; 0 when none or unreadable.
uint64_t rateCapFromEnvironment();

}  // namespace corvanth

#endif  // CORVANTH_NET_RATE_TEXT_H_
