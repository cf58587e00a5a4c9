// DOS backend of the command line run through the command interpreter
// (process.h).
#include "platform/process.h"

#include "shell.h"

namespace plat {

CommandResult proc_run_command(const char* command_line, int* exit_status) {
    int code = 0;
    uint16_t error = dos::run_command(command_line, &code);
    if (error == 2 || error == 3) return CommandResult::no_interpreter;
    if (error != 0) return CommandResult::failed;
    *exit_status = code;
    return CommandResult::ran;
}

}  // namespace plat
