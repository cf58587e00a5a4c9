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

// An ASCII letter in upper case; any other byte as it is. DOS names and
// variable names compare so.
inline char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Closes every file of the file layer's handles without writing out what
// they buffer (the program ends just after: interrupt.cpp).
void close_every_file();

// The segment of the program's PSP (set by the start-up code).
uint16_t psp();

// Fields of a PSP, by their offset in its segment.
inline constexpr uint16_t PSP_MEMORY_TOP = 0x02;   // the segment just past the program's memory
inline constexpr uint16_t PSP_ENVIRONMENT = 0x2C;  // the segment of its environment block, or 0
inline constexpr uint16_t PSP_FCB1 = 0x5C;         // the two file control blocks
inline constexpr uint16_t PSP_FCB2 = 0x6C;
inline constexpr uint16_t PSP_TAIL_LENGTH = 0x80;  // the command tail's length; also the default disk transfer area
inline constexpr uint16_t PSP_TAIL = 0x81;         // the command tail, ended by CR

// An environment block: the variables ("NAME=value"), each ended by a NUL,
// then an empty string that ends them, a word (the count of strings after
// it, 1) and the program's own path. A walk over a block that never ends
// stops at ENV_LIMIT.
inline constexpr uint16_t ENV_LIMIT = 0x7FF0;

// The bytes of the variables of the block at segment env, the empty string
// that ends them included: the offset of the word after them.
uint16_t env_variables_bytes(uint16_t env);

// The offset of the variable after the one at `at`.
uint16_t env_next_variable(uint16_t env, uint16_t at);

}  // namespace plat::dos
