// NOLOAD.EXE N: stays resident with an INT 21h handler that fails the next
// load of an overlay (AX=4B03h) with DOS error N, as a load that fails
// after the caller has given up its memory; every other call, and every
// later load, goes on to the previous handler.
#include <cstdint>

#include "../resident.h"

extern "C" char noload_int21[];
extern "C" char noload_old21[];
extern "C" char noload_code[];

asm(R"(
    .code16
    .section .text.noload_int21, "ax"
    .globl noload_int21, noload_old21, noload_code
noload_int21:
    cmpw $0x4B03, %ax
    jne 1f
    cmpw $0, %cs:noload_code
    je 1f
    movw %cs:noload_code, %ax
    movw $0, %cs:noload_code
    pushw %bp
    movw %sp, %bp
    orw $1, 6(%bp)
    popw %bp
    iretw
1:
    ljmpw *%cs:noload_old21
noload_old21:
    .word 0, 0
noload_code:
    .word 0
    .code16gcc
)");

int main(int argc, char** argv) {
    using namespace plat::dos;
    uint16_t code = 0;
    if (argc > 1)
        for (const char* p = argv[1]; *p >= '0' && *p <= '9'; ++p) code = static_cast<uint16_t>(code * 10 + (*p - '0'));
    uint16_t cs;
    asm("movw %%cs, %w0" : "=r"(cs));
    plat::dosfar::set16(cs, near_offset(noload_code), code);
    hook_vector(0x21, noload_int21, noload_old21);
    stay_resident();
    return 1;
}
