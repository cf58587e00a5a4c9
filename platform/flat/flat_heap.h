// What a backend whose memory is flat (the host, Windows) gives the blocks
// of memory.h (flat/flat_blocks.cpp): its heap.
#pragma once

#include <cstdint>

namespace plat::common {

// size_bytes (at least 1) of the heap, or null when it has run out.
void* heap_get(uint32_t size_bytes);

// Gives back memory of heap_get.
void heap_free(void* p);

}  // namespace plat::common
