// TSR.EXE, a stand-in for the resident emulator: puts an INT 09h handler
// with the five bytes "tavik" right before its entry, and stays resident.
// The handler only passes each keyboard interrupt on to the previous one.
#include <cstdint>

#include "../resident.h"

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

int main() {
    hook_vector(0x09, tsr_int09, tsr_old09);
    stay_resident();
    return 1;
}
