// Windows backend of the process services that quilbox and qbtool use. (The
// environment and the start in place serve tavik, which the Windows build
// does not have.)
#include "platform/process.h"

#include "platform/console.h"
#include "win.h"

namespace plat {

void proc_exit(int code) {
    con_flush(Stream::out);
    con_flush(Stream::err);
    ExitProcess(static_cast<UINT>(code));
}

// The programs give no command to cmd.exe: what the host does itself (the
// quick update's backup copy), it does itself here too.
CommandResult proc_run_command(const char*, int* exit_status) {
    *exit_status = 0;
    return CommandResult::no_interpreter;
}

}  // namespace plat
