// The checks a patch run makes before it fetches the first patch, and the
// figures they show.
#ifndef CORVANTH_SESSION_RUN_CHECKS_H_
#define CORVANTH_SESSION_RUN_CHECKS_H_

#include <cstdint>
#include <string>

namespace corvanth {

// A byte count as a player reads it: "512 bytes", "12.5 kB", "1.4 MB",
// "2.0 GB" (units of 1024).
std::string diskSizeText(uint64_t bytes);

}  // namespace corvanth

#endif  // CORVANTH_SESSION_RUN_CHECKS_H_
