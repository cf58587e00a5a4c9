// The interrupt vector table and the real-mode memory around the handlers it
// points to. Addresses are real-mode ones: a 16-bit segment and a 16-bit
// offset, the byte at linear address segment * 16 + offset.
#pragma once

#include <cstdint>

namespace plat {

struct FarAddress {
    uint16_t segment = 0;
    uint16_t offset = 0;
};

// Reads entry `number` of the vector table at 0000:0000 (four bytes: the
// offset word, then the segment word) with maskable interrupts held off from
// before the first word read until after the second, so that no handler can
// change the entry half-way. Returns false when this process cannot read the
// table.
bool vec_read_entry(uint8_t number, FarAddress* out);

// Reads n bytes starting at segment:offset into dst. The offset wraps within
// the segment, as it does through a far pointer: the byte after segment:FFFF
// is segment:0000. Returns false when the memory cannot be read.
bool vec_read_bytes(uint16_t segment, uint16_t offset, uint8_t* dst, uint16_t n);

}  // namespace plat
