// Memory blocks for member data, codec buffers and dictionaries.
// A block holds at most 65,520 bytes (the largest the DOS heap gives); a
// failed request is a result, never an abort. Product code touches the bytes
// of a block only through FarBytes, whose representation belongs to the
// target (a plain pointer on the host, a segment elsewhere).
#pragma once

#include <cstdint>

#include "far_bytes_target.h"

namespace plat {

inline constexpr uint32_t MAX_BLOCK_BYTES = 65520;

struct Block {
    FarBytes bytes;     // null when the block is not held
    uint16_t size = 0;  // bytes usable from bytes.at(0)
};

// Obtains a block of size_bytes (0 to MAX_BLOCK_BYTES). Returns false, with
// *out left null, when the request is too large or memory has run out.
bool mem_get(uint32_t size_bytes, Block* out);

// Releases a block obtained by mem_get and makes it null. A null block is
// accepted and left alone.
void mem_release(Block* block);

}  // namespace plat
