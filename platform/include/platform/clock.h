// A clock for telling how long a run has taken, in milliseconds.
#pragma once

#include <cstdint>

namespace plat {

// Milliseconds since some fixed moment of this run; it wraps after 49 days.
// 0 always on a target without a clock that is cheap to read.
uint32_t clock_ms();

}  // namespace plat
