// Windows CRC-32: zlib's, from the MinGW build of zlib (libdeflate has none
// for it), linked in whole so that the program needs no library beside it.
#include <zlib.h>

#include "platform/checksum.h"

namespace plat {

uint32_t crc32_update(uint32_t crc, const uint8_t* bytes, size_t n) {
    // zlib takes at most 4 GB less a byte at a time.
    constexpr size_t STEP = 1u << 30;
    while (n > STEP) {
        crc = static_cast<uint32_t>(::crc32(crc, bytes, static_cast<uInt>(STEP)));
        bytes += STEP;
        n -= STEP;
    }
    return static_cast<uint32_t>(::crc32(crc, bytes, static_cast<uInt>(n)));
}

uint32_t crc32_update_far(uint32_t crc, FarBytes bytes, uint16_t at, uint16_t n) {
    return static_cast<uint32_t>(::crc32(crc, bytes.host_ptr() + at, n));
}

}  // namespace plat
