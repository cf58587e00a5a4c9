// What the suite's resident programs share: putting their own handler on an
// interrupt vector, the previous handler kept where theirs jumps on to, and
// staying resident with everything from the PSP to the top of the stack.
#pragma once

#include <cstdint>

#include "dos.h"
#include "far_bytes_target.h"

extern "C" char __stack_top[];

// Sets vector `number` to handler (an offset in the code segment) and
// stores the previous far address, offset then segment, at old_slot.
inline void hook_vector(uint8_t number, const char* handler, const char* old_slot) {
    using namespace plat::dos;
    uint16_t cs;
    asm("movw %%cs, %w0" : "=r"(cs));
    Regs r = regs(static_cast<uint16_t>(0x3500 | number));
    call(r);
    uint16_t at = near_offset(old_slot);
    plat::dosfar::set16(cs, at, r.bx);
    plat::dosfar::set16(cs, static_cast<uint16_t>(at + 2), r.es);
    r = regs(static_cast<uint16_t>(0x2500 | number));
    r.ds = cs;
    r.dx = near_offset(handler);
    call(r);
}

// Ends the program and keeps it in memory; does not return.
inline void stay_resident() {
    using namespace plat::dos;
    uint16_t keep = static_cast<uint16_t>(data_segment() - psp() + (near_offset(__stack_top) + 15u) / 16u);
    Regs r = regs(0x3100);
    r.dx = keep;
    call(r);
}
