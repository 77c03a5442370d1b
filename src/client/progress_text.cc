// Sizes, rates, counts and durations as text.
#include "client/progress_text.h"

#include <cstdio>

namespace corvanth {

std::string formatSize(uint64_t bytes) {
  char buffer[32];
  if (bytes < 1000) {
    std::snprintf(buffer, sizeof buffer, "%u B", static_cast<unsigned>(bytes));
    return buffer;
  }
  static const char* const kUnits[] = {"kB", "MB", "GB", "TB"};
  // Starts in kB and climbs one unit per pass: 1,070,000,000 bytes gives 1,070,000 kB, then 1,070
  // MB, then 1.07 GB.
  double value = static_cast<double>(bytes) / 1000.0;
  size_t unit = 0;
  // 999.95 kB would print as "1000 kB": such a value is shown in the next unit.
  while (value >= 999.5 && unit + 1 < sizeof kUnits / sizeof kUnits[0]) {
    value /= 1000.0;
    ++unit;
  }
  // The thresholds sit where rounding would add a digit, so 9.996 takes "%.1f" and prints "10.0"
  // rather than "10.00"; every size keeps three significant digits.
  const char* format = value < 9.995 ? "%.2f %s" : value < 99.95 ? "%.1f %s" : "%.0f %s";
  std::snprintf(buffer, sizeof buffer, format, value, kUnits[unit]);
  return buffer;
}

std::string formatRate(uint64_t bytesPerSecond) { return formatSize(bytesPerSecond) + "/s"; }

std::string formatCount(uint64_t count) {
  std::string digits = std::to_string(count);
  std::string out;
  out.reserve(digits.size() + digits.size() / 3);
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes before each digit that has a multiple of three digits after it: in "12000" that
    // is before index 2, giving "12,000".
    if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return out;
}

std::string formatDuration(uint64_t seconds, const DurationFormats& formats) {
  // 99 h 59 min is the longest duration shown; the cap also keeps the conversion to int in range.
  constexpr uint64_t kLongest = 99 * 3600 + 59 * 60;
  if (seconds > kLongest) seconds = kLongest;
  const int s = static_cast<int>(seconds);
  char buffer[128];
  if (s < 60) {
    std::snprintf(buffer, sizeof buffer, formats.seconds, s);
  } else if (s < 3600) {
    std::snprintf(buffer, sizeof buffer, formats.minutes, s / 60, s % 60);
  } else {
    // Seconds are dropped, not rounded: 3,661 s gives 1 h and 01 min.
    std::snprintf(buffer, sizeof buffer, formats.hours, s / 3600, s / 60 % 60);
  }
  return buffer;
}

}  // namespace corvanth
