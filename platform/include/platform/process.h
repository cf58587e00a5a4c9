// The process: its end with an exit code, the environment, and command
// lines run through the system's command interpreter.
#pragma once

#include <cstdint>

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

enum class CommandResult : uint8_t {
    ran,             // the interpreter ran the line; *exit_status holds its status
    no_interpreter,  // there is no command interpreter to run it
    failed,          // the interpreter could not be started
};

// The longest command line proc_run_command takes: a DOS command tail holds
// 126 characters, and " /C " before the line takes 4 of them.
inline constexpr uint16_t MAX_COMMAND_LINE_CHARS = 122;

// Runs command_line through the command interpreter and waits for it. The
// caller makes sure the line holds nothing the interpreter would read as
// redirection, piping, a command separator or a variable. On the host there
// is no DOS command interpreter: the result is always no_interpreter, and the
// caller does the work itself.
CommandResult proc_run_command(const char* command_line, int* exit_status);

}  // namespace plat
