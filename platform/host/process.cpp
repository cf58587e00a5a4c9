// Host backend of the process services.
#include "platform/process.h"

#include <cstdlib>

#include "platform/console.h"

namespace plat {

// Both streams are flushed first because _Exit runs no atexit handlers or static destructors.
void proc_exit(int code) {
    con_flush(Stream::out);
    con_flush(Stream::err);
    std::_Exit(code);
}

const char* proc_getenv(const char* name) { return std::getenv(name); }

// Runs nothing; exit_status is written unconditionally, so it must not be null.
CommandResult proc_run_command(const char*, int* exit_status) {
    *exit_status = 0;
    return CommandResult::no_interpreter;
}

}  // namespace plat
