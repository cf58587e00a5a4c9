// The command line of the interpreter's copy, built apart from running it so
// that the host's tests check it too.
#pragma once

#include <cstdint>

namespace plat::dos {

// Builds "copy FROM TO > nul" in out. False when a name holds a character
// the interpreter gives a meaning of its own (redirection, piping, "+" that
// joins files, "/" that starts a switch, wildcards, variables, quotes,
// blanks) or the line would not fit out or be longer than
// MAX_COMMAND_LINE_CHARS (shell.h).
bool copy_command_line(const char* from, const char* to, char* out, uint16_t cap);

}  // namespace plat::dos
