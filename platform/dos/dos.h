// What the DOS backend shares between its files: the one way into DOS
// (INT 21h through dos_call), the program's PSP and its own data segment.
#pragma once

#include <cstdint>

namespace plat::dos {

// Registers in and out of INT 21h. The layout is fixed: start.S reads and
// writes these offsets.
struct Regs {
    uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, ds = 0, es = 0;
    uint16_t flags = 0;
    bool carry() const { return flags & 1u; }
};

// Runs INT 21h with r; DS and ES are taken from r, so set them (data_segment()
// for near buffers). Returns !carry.
bool call(Regs& r);

// The program's data segment (DS = SS = ES).
inline uint16_t data_segment() {
    uint16_t s;
    asm("movw %%ss, %w0" : "=r"(s));
    return s;
}

// A near pointer as the offset DOS expects in DX, SI or DI.
inline uint16_t near_offset(const void* p) { return static_cast<uint16_t>(reinterpret_cast<uint32_t>(p)); }

// Registers with DS and ES set to the data segment.
inline Regs regs(uint16_t ax) {
    Regs r;
    r.ax = ax;
    r.ds = r.es = data_segment();
    return r;
}

// The segment of the program's PSP (set by the start-up code).
uint16_t psp();

}  // namespace plat::dos
