// Host CRC-32: libdeflate's, the fastest here of the libraries that have
// one (bench/checksum).
#include <libdeflate.h>

#include "platform/checksum.h"

namespace plat {

uint32_t crc32_update(uint32_t crc, const uint8_t* bytes, size_t n) { return libdeflate_crc32(crc, bytes, n); }

uint32_t crc32_update_far(uint32_t crc, FarBytes bytes, uint16_t at, uint16_t n) {
    return libdeflate_crc32(crc, bytes.host_ptr() + at, n);
}

}  // namespace plat
