#include "residency.h"

namespace tavik {

bool read_vector(uint8_t number, plat::FarAddress* handler) { return plat::vec_read_entry(number, handler); }

bool emulator_resident() {
    plat::FarAddress handler;
    if (!read_vector(KEYBOARD_INTERRUPT, &handler)) return false;
    // 16-bit arithmetic: an offset below 5 wraps to the top of the segment.
    uint16_t tag_at = static_cast<uint16_t>(handler.offset - RESIDENCY_TAG_BYTES);
    uint8_t found[RESIDENCY_TAG_BYTES];
    if (!plat::vec_read_bytes(handler.segment, tag_at, found, RESIDENCY_TAG_BYTES)) return false;
    for (uint16_t i = 0; i < RESIDENCY_TAG_BYTES; ++i) {
        if (found[i] != static_cast<uint8_t>(RESIDENCY_TAG[i])) return false;
    }
    return true;
}

}  // namespace tavik
