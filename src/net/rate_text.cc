// parseRate: digits, an optional fraction, an optional unit.
#include "net/rate_text.h"

#include <cstdlib>

namespace corvanth {

bool parseRate(std::string_view text, uint64_t* bytesPerSecond) {
  size_t i = 0;
  double value = 0;
  bool digits = false;
  // Worked example: "1.5M" gives value 1.5 here and below, then unit 1048576, so rate 1572864.
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    digits = true;
  }
  if (i < text.size() && text[i] == '.') {
    double scale = 0.1;
    for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
      value += (text[i] - '0') * scale;
      scale /= 10;
      digits = true;
    }
  }
  // Digits on either side of the point are enough, so ".5" and "5." both parse; "k" or "" alone
  // fails.
  if (!digits) return false;
  double unit = 1;
  if (i < text.size()) {
    switch (text[i]) {
      case 'k': case 'K': unit = 1024.0; ++i; break;
      case 'm': case 'M': unit = 1024.0 * 1024; ++i; break;
      case 'g': case 'G': unit = 1024.0 * 1024 * 1024; ++i; break;
      default: break;
    }
  }
  std::string_view rest = text.substr(i);
  // The "B" may come only before "/s", so "kB/s" and "k/s" pass but "k/sB" does not.
  if (!rest.empty() && (rest[0] == 'B' || rest[0] == 'b')) rest.remove_prefix(1);
  if (rest == "/s") rest.remove_prefix(2);
  if (!rest.empty()) return false;
  double rate = value * unit;
  // Rejects rates under one byte per second, such as "0" or "0.5"; the upper bound keeps the cast
  // to uint64_t in range.
  if (rate < 1 || rate > 1e15) return false;
  *bytesPerSecond = static_cast<uint64_t>(rate);
  return true;
}

RateOption readRateOption(std::string_view argument, uint64_t* bytesPerSecond) {
  std::string_view option = kMaxRateOption;
  // "--max-rate" without "=" counts as some other argument.
  if (argument.substr(0, option.size()) != option) return RateOption::other;
  return parseRate(argument.substr(option.size()), bytesPerSecond) ? RateOption::valid
                                                                   : RateOption::invalid;
}

uint64_t rateCapFromEnvironment() {
  const char* text = std::getenv(kMaxRateVariable);
  uint64_t rate = 0;
  // An unparsable value yields 0, the same as no variable at all.
  if (text == nullptr || !parseRate(text, &rate)) return 0;
  return rate;
}

}  // namespace corvanth
