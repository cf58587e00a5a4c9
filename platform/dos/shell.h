// Running a command line through the command interpreter, for the DOS
// backend's callers (and the suite's probe).
#pragma once

namespace plat::dos {

// Runs the command line through the command interpreter (COMSPEC, else
// \COMMAND.COM) with /C and waits for it. Returns the interpreter's exit
// code, or -1 when it could not be run (or the line is longer than the
// 121 characters a command tail leaves for it).
int run_command(const char* line);

}  // namespace plat::dos
