// A large area of memory for the calling thread's own use, outside the block
// rule: the host codec's hash table of strings, which needs 144 KB and must
// not be zeroed afresh for every member. Host only; the DOS build
// has no such thing.
#pragma once

#include <cstdint>

namespace plat {

// The most any thread's area is asked for: the codec's hash table of
// strings. The workers' pool has each thread take this much before the
// first job is started (host/workers.cpp).
inline constexpr uint32_t THREAD_AREA_BYTES = 144u << 10;

// The calling thread's area, at least size_bytes long: zeroed when it is
// obtained (at the thread's first call, or again, larger, when a call asks
// for more than it holds; what the smaller one held is then gone), and from
// then on kept as its user leaves it, until the thread ends. Null when it
// cannot be had; a later call asks again.
uint8_t* thread_area(uint32_t size_bytes);

}  // namespace plat
