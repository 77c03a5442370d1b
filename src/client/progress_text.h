// Amounts as the player reads them: sizes in B/kB/MB/GB, rates, counts with
// digit groups, durations. Units are decimal (1 kB = 1000 bytes), as the
// symbols say; they read the same in every language. The words of a
// duration come from the caller, so they follow the player's language.
#ifndef CORVANTH_CLIENT_PROGRESS_TEXT_H_
#define CORVANTH_CLIENT_PROGRESS_TEXT_H_

#include <cstdint>
#include <string>

namespace corvanth {

// "0 B", "999 B", "1.00 kB", "12.0 MB", "512 MB", "1.07 GB": three
// significant digits from 1 kB on, bytes as they are below it.
std::string formatSize(uint64_t bytes);
// formatSize of the rate, then "/s".
std::string formatRate(uint64_t bytesPerSecond);
// "12,000": groups of three digits, separated by commas.
std::string formatCount(uint64_t count);

// printf formats of a duration in the player's language: seconds ("%d s"),
// minutes and seconds ("%d min %02d s"), hours and minutes ("%d h %02d min").
struct DurationFormats {
  const char* seconds;
  const char* minutes;
  const char* hours;
};
// Below a minute in seconds, below an hour in minutes and seconds, else in
// hours and minutes; at most 99 h 59 min.
std::string formatDuration(uint64_t seconds, const DurationFormats& formats);

}  // namespace corvanth

#endif  // CORVANTH_CLIENT_PROGRESS_TEXT_H_
