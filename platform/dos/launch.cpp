// The DOS services of the launcher and of the quick update (launch.h).
#include "launch.h"

#include <cstring>

#include "dos.h"
#include "far_bytes_target.h"
#include "platform/console.h"
#include "platform/process.h"

extern "C" char launch_stub_begin[];
extern "C" char launch_stub_end[];

namespace plat::dos {
namespace {

// The stub block: the stub's code and data (start.S), then its own stack.
constexpr uint16_t STUB_BYTES = 0x300;
constexpr uint16_t STUB_PATH = 0x00, STUB_LOAD = 0x50, STUB_RELOC = 0x52, STUB_PSP = 0x54, STUB_SS = 0x56,
                   STUB_SP = 0x58, STUB_CS = 0x5A, STUB_IP = 0x5C, STUB_STACK = 0x5E, STUB_ENTRY = 0x60;
constexpr uint16_t PATH_CHARS = 80;

uint16_t code_segment() {
    uint16_t s;
    asm("movw %%cs, %w0" : "=r"(s));
    return s;
}

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// What the start needs of the program's file: its entry, its stack and the
// paragraphs it needs above PSP + 10h.
struct Program {
    bool is_exe = false;
    uint16_t ss = 0, sp = 0, cs = 0, ip = 0;
    uint16_t paragraphs = 0;
};

bool read_program(const char* path, Program* p) {
    Regs r = regs(0x3D00);
    r.dx = near_offset(path);
    if (!call(r)) return false;
    uint16_t handle = r.ax;
    uint8_t h[28] = {};
    r = regs(0x3F00);
    r.bx = handle;
    r.cx = sizeof h;
    r.dx = near_offset(h);
    bool ok = call(r);
    uint16_t got = r.ax;
    r = regs(0x4202);  // the length, for a .COM file
    r.bx = handle;
    ok = call(r) && ok;
    uint32_t length = (uint32_t{r.dx} << 16) | r.ax;
    r = regs(0x3E00);
    r.bx = handle;
    call(r);
    if (!ok || got == 0) return false;
    if (got >= 28 && (le16(h) == 0x5A4D || le16(h) == 0x4D5A)) {
        p->is_exe = true;
        uint32_t bytes = uint32_t{le16(h + 4)} * 512u;
        if (le16(h + 2) != 0) bytes -= 512u - le16(h + 2);
        uint32_t image = (bytes + 15u) / 16u;
        uint32_t header = le16(h + 8);
        if (image < header) return false;
        uint32_t need = image - header + le16(h + 10);
        if (need > 0xFFFFu) return false;
        p->paragraphs = static_cast<uint16_t>(need);
        p->ss = le16(h + 14);
        p->sp = le16(h + 16);
        p->ip = le16(h + 20);
        p->cs = le16(h + 22);
        return true;
    }
    if (length > 0xFF00u - 0x100u) return false;
    p->paragraphs = 0x1000 - 0x10;  // a .COM program has its 64 KB segment
    return true;
}

// A block for the stub, taken from the top of memory so that the caller's
// block can grow up to it.
bool stub_block(uint16_t* seg) {
    Regs r = regs(0x5800);
    call(r);
    uint16_t strategy = r.ax;
    r = regs(0x5801);
    r.bx = 2;  // last fit
    call(r);
    r = regs(0x4800);
    r.bx = STUB_BYTES / 16;
    bool ok = call(r);
    *seg = r.ax;
    r = regs(0x5801);
    r.bx = strategy;
    call(r);
    return ok;
}

bool resize_own_block(uint16_t paragraphs, uint16_t* max_paragraphs) {
    Regs r = regs(0x4A00);
    r.es = psp();
    r.bx = paragraphs;
    bool ok = call(r);
    if (max_paragraphs) *max_paragraphs = r.bx;
    return ok;
}

}  // namespace

void read_vector(uint8_t n, uint16_t* segment, uint16_t* offset) {
    uint16_t s, o;
    asm volatile(
        "pushfw\n\t"
        "cli\n\t"
        "movw %w2, %%fs\n\t"
        "movw %%fs:(%k3), %w0\n\t"
        "movw %%fs:2(%k3), %w1\n\t"
        "popfw"
        : "=&r"(o), "=&r"(s)
        : "r"(uint16_t{0}), "r"(uint32_t{n} * 4u)
        : "memory");
    *segment = s;
    *offset = o;
}

void start_in_place(const char* path, const char* tail) {
    if (std::strlen(path) >= PATH_CHARS) return;
    size_t tail_len = std::strlen(tail);
    if (tail_len > 126) return;
    Program prog;
    if (!read_program(path, &prog)) return;

    uint16_t own = psp();
    uint16_t kept = dosfar::get16(static_cast<uint16_t>(own - 1), 3);  // our block's size, from its arena header
    uint16_t stub;
    if (!stub_block(&stub)) return;
    uint16_t most = 0;
    resize_own_block(0xFFFF, &most);
    if (most < 0x10u + prog.paragraphs || !resize_own_block(most, nullptr)) {
        resize_own_block(kept, nullptr);
        Regs r = regs(0x4900);
        r.es = stub;
        call(r);
        return;
    }
    // Nothing can fail from here on: the program's PSP is ours, rebuilt.
    dosfar::set16(own, 0x02, static_cast<uint16_t>(own + most));  // the top of the program's memory

    static char text[128];
    std::memcpy(text, tail, tail_len);
    text[tail_len] = '\r';
    text[tail_len + 1] = '\0';
    Regs r = regs(0x2901);  // the two file control blocks from the tail
    r.si = near_offset(text);
    r.es = own;
    r.di = 0x5C;
    call(r);
    uint16_t next = r.si;
    r = regs(0x2901);
    r.si = next;
    r.es = own;
    r.di = 0x6C;
    call(r);
    dosfar::set8(own, 0x80, static_cast<uint8_t>(tail_len));
    dosfar::copy_in(own, 0x81, text, static_cast<uint16_t>(tail_len + 1));
    r = regs(0x1A00);  // the disk transfer area at PSP:80h, as DOS sets it
    r.ds = own;
    r.dx = 0x80;
    call(r);

    uint16_t load = static_cast<uint16_t>(own + 0x10);
    uint16_t stub_len = static_cast<uint16_t>(launch_stub_end - launch_stub_begin);
    dosfar::move(stub, 0, code_segment(), near_offset(launch_stub_begin), stub_len);
    dosfar::fill(stub, STUB_PATH, 0, PATH_CHARS);
    dosfar::copy_in(stub, STUB_PATH, path, static_cast<uint16_t>(std::strlen(path)));
    dosfar::set16(stub, STUB_LOAD, load);
    dosfar::set16(stub, STUB_RELOC, load);
    dosfar::set16(stub, STUB_PSP, own);
    if (prog.is_exe) {
        dosfar::set16(stub, STUB_SS, static_cast<uint16_t>(load + prog.ss));
        dosfar::set16(stub, STUB_SP, prog.sp);
        dosfar::set16(stub, STUB_CS, static_cast<uint16_t>(load + prog.cs));
        dosfar::set16(stub, STUB_IP, prog.ip);
    } else {
        // A .COM program starts at PSP:100h with a zero word on its stack,
        // so that a near return ends it through PSP:0.
        dosfar::set16(own, 0xFFFE, 0);
        dosfar::set16(stub, STUB_SS, own);
        dosfar::set16(stub, STUB_SP, 0xFFFE);
        dosfar::set16(stub, STUB_CS, own);
        dosfar::set16(stub, STUB_IP, 0x100);
    }
    dosfar::set16(stub, STUB_STACK, STUB_BYTES);

    con_flush(Stream::out);
    con_flush(Stream::err);
    asm volatile("pushw %w0\n\tpushw %w1\n\tlretw" : : "r"(stub), "r"(STUB_ENTRY) : "memory");
    for (;;) {
    }
}

int run_command(const char* line) {
    const char* shell = proc_getenv("COMSPEC");
    static char program[PATH_CHARS];
    const char* fallback = "\\COMMAND.COM";
    if (!shell || !*shell) shell = fallback;
    if (std::strlen(shell) >= sizeof program) return -1;
    std::strcpy(program, shell);

    static char tail[128];
    size_t n = std::strlen(line);
    if (n + 4 > 126) return -1;
    std::memcpy(tail + 1, " /C ", 4);
    std::memcpy(tail + 5, line, n);
    tail[0] = static_cast<char>(n + 4);
    tail[5 + n] = '\r';

    uint16_t own = psp();
    static uint8_t params[14];
    auto put = [](uint8_t* p, uint16_t v) {
        p[0] = static_cast<uint8_t>(v);
        p[1] = static_cast<uint8_t>(v >> 8);
    };
    put(params + 0, 0);  // the environment: ours
    put(params + 2, near_offset(tail));
    put(params + 4, data_segment());
    put(params + 6, 0x5C);
    put(params + 8, own);
    put(params + 10, 0x6C);
    put(params + 12, own);
    con_flush(Stream::out);
    con_flush(Stream::err);
    Regs r = regs(0x4B00);
    r.dx = near_offset(program);
    r.bx = near_offset(params);
    if (!call(r)) return -1;
    r = regs(0x4D00);
    call(r);
    return r.ax & 0xFF;
}

}  // namespace plat::dos
