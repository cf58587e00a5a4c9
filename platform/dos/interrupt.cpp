// DOS backend of interrupt.h: a Ctrl-Break handler on INT 23h, which the
// kernel calls from within a DOS call when it finds Ctrl-C or Ctrl-Break
// pressed (in every call under BREAK ON, else in the console's), on the
// program's own stack and with any DOS call allowed. Kernels that look only
// at the console's calls end the program as they always did: what a run
// that writes no console line leaves then is what a kill leaves. DOS
// restores the kernel's own handler when the program ends.
#include "platform/interrupt.h"

#include <cstring>

#include "dos.h"

extern "C" char dos_int23[];
extern "C" void dos_on_break();
extern "C" bool dos_break_held;

// Entered by INT 23h with the registers of the interrupted DOS call. SS is
// the program's data segment, as always; while the run is held the break is
// passed over (IRET: the kernel goes on with the call).
asm(R"(
    .code16
    .section .text.dos_int23, "ax"
    .globl dos_int23
dos_int23:
    pushw   %ds
    pushw   %ax
    movw    %ss, %ax
    movw    %ax, %ds
    cmpb    $0, dos_break_held
    jne     1f
    movw    %ax, %es
    cld
    calll   dos_on_break
1:
    popw    %ax
    popw    %ds
    iretw
    .code16gcc
)");

bool dos_break_held = false;

namespace plat {
namespace {

struct Tracked {
    bool used;
    char name[144];  // a whole file's temporary name, the longest tracked
};

Tracked g_tracked[INTERRUPT_TRACKED];
char g_line[INTERRUPT_LINE_BYTES];
bool g_handler_set = false;

void set_handler() {
    if (g_handler_set) return;
    g_handler_set = true;
    uint16_t cs;
    asm("movw %%cs, %w0" : "=r"(cs));
    dos::Regs r = dos::regs(0x2523);
    r.ds = cs;
    r.dx = dos::near_offset(dos_int23);
    dos::call(r);
}

void write_err(const char* p, uint16_t n) {
    dos::Regs r = dos::regs(0x4000);
    r.bx = 2;
    r.cx = n;
    r.dx = dos::near_offset(p);
    dos::call(r);
}

}  // namespace

void interrupt_track(const char* path) {
    set_handler();
    size_t n = std::strlen(path);
    if (n >= sizeof g_tracked[0].name) return;
    for (Tracked& t : g_tracked) {
        if (t.used) continue;
        std::memcpy(t.name, path, n + 1);
        t.used = true;
        return;
    }
}

void interrupt_untrack(const char* path) {
    for (Tracked& t : g_tracked) {
        if (t.used && std::strcmp(t.name, path) == 0) {
            t.used = false;
            return;
        }
    }
}

void interrupt_set_line(const char* line) {
    set_handler();
    size_t n = line ? strnlen(line, INTERRUPT_LINE_BYTES - 1) : 0;
    std::memcpy(g_line, line ? line : "", n);
    g_line[n] = '\0';
}

void interrupt_hold() { dos_break_held = true; }

}  // namespace plat

// The files are closed first: a file deleted while open would be written
// back into its directory entry when DOS closes it at the end.
extern "C" void dos_on_break() {
    using namespace plat;
    dos::close_every_file();
    for (Tracked& t : g_tracked) {
        if (!t.used) continue;
        dos::Regs r = dos::regs(0x4100);
        r.dx = dos::near_offset(t.name);
        dos::call(r);
    }
    // The console writes "\n" as CR LF, and so does this line.
    const char* p = g_line;
    while (*p) {
        const char* end = p;
        while (*end && *end != '\n') ++end;
        write_err(p, static_cast<uint16_t>(end - p));
        if (*end == '\n') {
            write_err("\r\n", 2);
            ++end;
        }
        p = end;
    }
    dos::Regs r = dos::regs(0x4C00 | 130);  // 128 + 2, as for SIGINT
    dos::call(r);
}
