// The command interpreter run as a child (INT 21h AX=4B00h) with /C.
#include "shell.h"

#include <cstdint>
#include <cstring>

#include "dos.h"
#include "platform/console.h"
#include "platform/process.h"

namespace plat::dos {
namespace {

void put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

}  // namespace

uint16_t run_command(const char* line, int* exit_code) {
    static char program[128];
    const char* shell = proc_getenv("COMSPEC");
    if (!shell || !*shell) shell = "\\COMMAND.COM";
    if (std::strlen(shell) >= sizeof program) return 2;
    std::strcpy(program, shell);

    // The tail: its length, " /C ", the line, CR.
    static char tail[128];
    size_t n = std::strlen(line);
    if (n > MAX_COMMAND_LINE_CHARS) return 0xFFFF;
    std::memcpy(tail + 1, " /C ", 4);
    std::memcpy(tail + 5, line, n);
    tail[0] = static_cast<char>(n + 4);
    tail[5 + n] = '\r';

    static uint8_t params[14];
    put16(params + 0, 0);  // the environment: a copy of ours
    put16(params + 2, near_offset(tail));
    put16(params + 4, data_segment());
    put16(params + 6, PSP_FCB1);  // the file control blocks: ours
    put16(params + 8, psp());
    put16(params + 10, PSP_FCB2);
    put16(params + 12, psp());
    con_flush(Stream::out);
    con_flush(Stream::err);
    Regs r = regs(0x4B00);
    r.dx = near_offset(program);
    r.bx = near_offset(params);
    if (!call(r)) return r.ax;
    r = regs(0x4D00);
    call(r);
    *exit_code = r.ax & 0xFF;
    return 0;
}

}  // namespace plat::dos
