// TSR.EXE, a stand-in for the resident emulator: puts an INT 09h handler
// with the five bytes "tavik" right before its entry, and stays resident.
// The handler only passes each keyboard interrupt on to the previous one.
#include <cstdint>

#include "dos.h"
#include "far_bytes_target.h"

extern "C" char tsr_int09[];
extern "C" char tsr_old09[];

asm(R"(
    .code16
    .section .text.tsr_int09, "ax"
    .ascii "tavik"
    .globl tsr_int09, tsr_old09
tsr_int09:
    ljmpw *%cs:tsr_old09
tsr_old09:
    .word 0, 0
    .code16gcc
)");

extern "C" char __stack_top[];

int main() {
    using namespace plat::dos;
    uint16_t cs;
    asm("movw %%cs, %w0" : "=r"(cs));
    Regs r = regs(0x3509);
    call(r);
    uint16_t at = near_offset(tsr_old09);
    plat::dosfar::set16(cs, at, r.bx);
    plat::dosfar::set16(cs, static_cast<uint16_t>(at + 2), r.es);
    r = regs(0x2509);
    r.ds = cs;
    r.dx = near_offset(tsr_int09);
    call(r);
    // Everything from the PSP to the top of the stack stays.
    uint16_t keep = static_cast<uint16_t>(data_segment() - psp() + (near_offset(__stack_top) + 15u) / 16u);
    r = regs(0x3100);
    r.dx = keep;
    call(r);
    return 1;
}
