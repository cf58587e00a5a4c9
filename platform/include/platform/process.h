// The process: its end with an exit code, the environment, and a copy made
// by the system's command interpreter.
#pragma once

namespace plat {

// Readies the process for its run; every program's main calls it before
// anything else. On the host, each of descriptors 0, 1 and 2 that is closed
// is opened on /dev/null, so that no file the run opens takes its number and
// then receives console text; SIGPIPE and SIGXFSZ are ignored, so that a
// reader that closes its pipe early changes no exit code, and a write past
// the file-size limit fails as a write to a full disk does, where the
// programs clean up after it, instead of ending the program. On Windows a
// standard handle that is not open is put on NUL in the same way. Nothing
// on DOS.
void proc_start();

// Writes out the console and ends the program with the given exit code.
[[noreturn]] void proc_exit(int code);

// The value of an environment variable, or null.
const char* proc_getenv(const char* name);

// Copies the file named from to the name to with the command interpreter's
// own copy command, where the system has one (DOS: "copy FROM TO > nul"),
// and waits for it. True when the interpreter ran the copy; it tells nothing
// of a full disk or a file it could not write, so the caller checks what it
// left. False when nothing was run: there is no interpreter (the host,
// Windows), a name holds a character the interpreter gives a meaning of its
// own (redirection, piping, command separation, variables, blanks, switches),
// the line would be longer than the interpreter takes, or it could not be
// started. The caller then copies the file itself.
bool proc_copy_by_interpreter(const char* from, const char* to);

}  // namespace plat
