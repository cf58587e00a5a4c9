// BOTH.EXE: runs a program with its standard error joined to its standard
// output, so that a batch file can catch both in one redirected file, and
// ends with the program's exit code.
//   BOTH PROGRAM.EXE [arguments]
// The arguments are handed on as the program's command tail, as written.
#include <cstdint>
#include <cstring>

#include "dos.h"
#include "far_bytes_target.h"
#include "platform/console.h"
#include "platform/process.h"

using plat::dos::Regs;

namespace {

char g_program[80];
uint8_t g_tail[128];
uint8_t g_params[14];

void put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        plat::con_puts(plat::Stream::err, "usage: BOTH PROGRAM.EXE [arguments]\n");
        return 255;
    }
    std::strncpy(g_program, argv[1], sizeof g_program - 1);

    // The command tail: everything after the program's name, from the PSP.
    uint16_t psp = plat::dos::psp();
    uint8_t len = plat::dosfar::get8(psp, plat::dos::PSP_TAIL_LENGTH);
    char raw[128];
    plat::dosfar::copy_out(psp, plat::dos::PSP_TAIL, raw, len);
    raw[len] = '\0';
    const char* p = raw;
    while (*p == ' ' || *p == '\t') ++p;
    while (*p && *p != ' ' && *p != '\t' && *p != '\r') ++p;
    uint8_t n = 0;
    while (*p && *p != '\r' && n < 126) g_tail[1 + n++] = static_cast<uint8_t>(*p++);
    g_tail[0] = n;
    g_tail[1 + n] = '\r';

    // Handle 2 becomes a copy of handle 1.
    Regs r = plat::dos::regs(0x4600);
    r.bx = 1;
    r.cx = 2;
    plat::dos::call(r);

    uint16_t ds = plat::dos::data_segment();
    put16(g_params + 0, 0);  // the environment: ours
    put16(g_params + 2, plat::dos::near_offset(g_tail));
    put16(g_params + 4, ds);
    put16(g_params + 6, plat::dos::PSP_FCB1);  // the FCBs: ours
    put16(g_params + 8, psp);
    put16(g_params + 10, plat::dos::PSP_FCB2);
    put16(g_params + 12, psp);
    r = plat::dos::regs(0x4B00);
    r.dx = plat::dos::near_offset(g_program);
    r.bx = plat::dos::near_offset(g_params);
    if (!plat::dos::call(r)) {
        plat::con_printf(plat::Stream::err, "BOTH: cannot run %s (error %u)\n", g_program, unsigned{r.ax});
        return 255;
    }
    r = plat::dos::regs(0x4D00);
    plat::dos::call(r);
    plat::proc_exit(r.ax & 0xFF);
}
