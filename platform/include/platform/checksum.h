// CRC-32 of bytes: the IEEE polynomial (0xEDB88320 reflected), the checksum
// the tree index keeps of every file, every stored block and itself.
// crc32_update(0, p, n) is the CRC of n bytes; the CRC of a longer run is
// the same update carried on over its parts in order.
#pragma once

#include <cstddef>
#include <cstdint>

#include "far_bytes_target.h"

namespace plat {

// The CRC of no bytes, where every run begins.
inline constexpr uint32_t CRC32_EMPTY = 0;

// The CRC of the bytes so far (crc) carried on over n more bytes.
uint32_t crc32_update(uint32_t crc, const uint8_t* bytes, size_t n);

// The same over n bytes of a block, from at.
uint32_t crc32_update_far(uint32_t crc, FarBytes bytes, uint16_t at, uint16_t n);

}  // namespace plat
