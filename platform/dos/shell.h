// Running a command line through the command interpreter, for the DOS
// backend's callers (and the suite's probe).
#pragma once

#include <cstdint>

namespace plat::dos {

// Runs the command line through the command interpreter (COMSPEC, else
// \COMMAND.COM) with /C and waits for it. Returns 0 with the interpreter's
// exit code in *exit_code, or the DOS error of the start (2 when there is no
// interpreter of that name; 0xFFFF when the line is longer than
// MAX_COMMAND_LINE_CHARS, process.h).
uint16_t run_command(const char* line, int* exit_code);

}  // namespace plat::dos
