// BREAKIN.EXE N: stays resident and, N timer ticks (of 55 ms) later, puts
// one Ctrl-C into the BIOS keyboard buffer, as a user pressing it would,
// for the program that runs then. Its INT 1Ch handler passes every tick on.
#include <cstdint>

#include "../resident.h"

extern "C" char breakin_int1c[];
extern "C" char breakin_old1c[];
extern "C" char breakin_ticks[];

asm(R"(
    .code16
    .section .text.breakin_int1c, "ax"
    .globl breakin_int1c, breakin_old1c, breakin_ticks
breakin_int1c:
    cmpw    $0, %cs:breakin_ticks
    je      1f
    decw    %cs:breakin_ticks
    jnz     1f
    pushw   %ax
    pushw   %bx
    pushw   %ds
    movw    $0x40, %ax
    movw    %ax, %ds
    movw    0x1c, %bx           # the buffer's tail
    movw    %bx, %ax
    addw    $2, %ax
    cmpw    $0x3e, %ax          # the buffer runs from 40:1E to 40:3D
    jb      2f
    movw    $0x1e, %ax
2:
    cmpw    0x1a, %ax           # full: the head is where the tail would go
    je      3f
    movw    $0x2e03, (%bx)      # Ctrl-C: scan code 2Eh, character 03h
    movw    %ax, 0x1c
3:
    popw    %ds
    popw    %bx
    popw    %ax
1:
    ljmpw   *%cs:breakin_old1c
breakin_old1c:
    .word 0, 0
breakin_ticks:
    .word 0
    .code16gcc
)");

int main(int argc, char** argv) {
    uint16_t ticks = 0;
    for (const char* p = argc > 1 ? argv[1] : "0"; *p >= '0' && *p <= '9'; ++p) {
        ticks = static_cast<uint16_t>(ticks * 10 + (*p - '0'));
    }
    uint16_t cs;
    asm("movw %%cs, %w0" : "=r"(cs));
    plat::dosfar::set16(cs, plat::dos::near_offset(breakin_ticks), ticks);
    hook_vector(0x1C, breakin_int1c, breakin_old1c);
    stay_resident();
    return 1;
}
