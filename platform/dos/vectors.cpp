// DOS backend of the vector table (vectors.h): real mode reaches 0000:0000
// and every handler directly.
#include "platform/vectors.h"

#include "far_bytes_target.h"

namespace plat {

bool vec_read_entry(uint8_t number, FarAddress* out) {
    uint16_t seg, off;
    asm volatile(
        "pushfw\n\t"
        "cli\n\t"
        "movw %w2, %%fs\n\t"
        "movw %%fs:(%k3), %w0\n\t"
        "movw %%fs:2(%k3), %w1\n\t"
        "popfw"
        : "=&r"(off), "=&r"(seg)
        : "r"(uint16_t{0}), "r"(uint32_t{number} * 4u)
        : "memory");
    out->segment = seg;
    out->offset = off;
    return true;
}

bool vec_read_bytes(uint16_t segment, uint16_t offset, uint8_t* dst, uint16_t n) {
    for (uint16_t i = 0; i < n; ++i) dst[i] = dosfar::get8(segment, static_cast<uint16_t>(offset + i));
    return true;
}

}  // namespace plat
