// DOS backend of the copy made by the command interpreter (process.h).
#include "platform/process.h"

#include "copy_line.h"
#include "shell.h"

namespace plat {

bool proc_copy_by_interpreter(const char* from, const char* to) {
    char line[dos::MAX_COMMAND_LINE_CHARS + 8];
    int code = 0;
    return dos::copy_command_line(from, to, line, sizeof line) && dos::run_command(line, &code) == 0;
}

}  // namespace plat
