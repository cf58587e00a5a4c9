// The DOS services of the launcher and of the quick update: the interrupt
// vector table, starting a program in the caller's place, and running a
// command line through the command interpreter.
#pragma once

#include <cstdint>

namespace plat::dos {

// The vector of interrupt n, read from 0000:n*4 with maskable interrupts off
// across the two word reads (so that no handler changes it in between).
void read_vector(uint8_t n, uint16_t* segment, uint16_t* offset);

// Starts the program at path (an .EXE or .COM file, with its directory) in
// the caller's place: the caller's PSP, environment, open handles and memory
// become the program's, the tail (at most 126 characters, without the
// leading blank) its command tail, and the program's exit code reaches the
// caller's parent directly. Returns only when the program could not be
// started (no such file, not a program, not enough memory), with nothing
// changed.
void start_in_place(const char* path, const char* tail);

// Runs the command line through the command interpreter (COMSPEC, else
// COMMAND.COM) with /C and waits for it. Returns the interpreter's exit
// code, or -1 when it could not be run.
int run_command(const char* line);

}  // namespace plat::dos
