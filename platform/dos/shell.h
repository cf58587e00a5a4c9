// Running a command line through the command interpreter, for the DOS
// backend's callers (and the suite's probe).
#pragma once

#include <cstdint>

namespace plat::dos {

// The longest line run_command takes: a DOS command tail holds 126
// characters, and " /C " before the line takes 4 of them.
inline constexpr uint16_t MAX_COMMAND_LINE_CHARS = 122;

// Runs the command line through the command interpreter (COMSPEC, else
// \COMMAND.COM) with /C and waits for it. Returns 0 with the interpreter's
// exit code in *exit_code, or the DOS error of the start (2 when there is no
// interpreter of that name; 0xFFFF when the line is longer than
// MAX_COMMAND_LINE_CHARS).
uint16_t run_command(const char* line, int* exit_code);

}  // namespace plat::dos
