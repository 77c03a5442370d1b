// The large-buffer hints on Windows: large pages need a privilege that a
// player's account does not hold, and touching the pages ahead of a writer
// on another thread could race with it, so both hints are declined.
#include "platform/memory_hint.h"

namespace corvanth {

void adviseLargeBuffer(void*, size_t) {}

void prepareLargeBuffer(void*, size_t) {}

}  // namespace corvanth
