// Host backend of the clock: the monotonic clock.
#include "platform/clock.h"

#include <time.h>

namespace plat {

uint32_t clock_ms() {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<uint32_t>(static_cast<uint64_t>(t.tv_sec) * 1000u + static_cast<uint64_t>(t.tv_nsec) / 1000000u);
}

}  // namespace plat
