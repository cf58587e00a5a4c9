// DOS backend of the start in place (exec.h). The program is loaded as an
// overlay (INT 21h AX=4B03h) over the caller, at its PSP + 10h, so that it
// runs with the caller's PSP, environment and open handles, and its exit
// code goes straight to the caller's parent. The load overwrites the
// caller's own code and stack, so a stub in a block of its own does it.
#include "platform/exec.h"

#include <cstring>

#include "dos.h"
#include "far_bytes_target.h"
#include "platform/console.h"

extern "C" char launch_stub_begin[];
extern "C" char launch_stub_end[];

namespace plat {
namespace {

using dos::call;
using dos::near_offset;
using dos::Regs;
using dos::regs;

// The stub block: the stub's data and code (start.S), then its own stack.
constexpr uint16_t STUB_BYTES = 0x300;
constexpr uint16_t STUB_PATH = 0x00, STUB_LOAD = 0x80, STUB_RELOC = 0x82, STUB_PSP = 0x84, STUB_SS = 0x86,
                   STUB_SP = 0x88, STUB_CS = 0x8A, STUB_IP = 0x8C, STUB_STACK = 0x8E, STUB_ENTRY = 0xA0;
constexpr uint16_t PATH_CHARS = 128;

uint16_t code_segment() {
    uint16_t s;
    asm("movw %%cs, %w0" : "=r"(s));
    return s;
}

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

ExecError error_from_dos(uint16_t code) {
    switch (code) {
    case 2:  // file not found
    case 3:  // path not found
        return ExecError::not_found;
    case 5: return ExecError::access;
    case 8: return ExecError::no_memory;
    case 11: return ExecError::bad_format;
    default: return ExecError::other;
    }
}

// What the start needs of the program's file: its entry, its stack and the
// paragraphs it needs above PSP + 10h.
struct Program {
    bool is_exe = false;
    uint16_t ss = 0, sp = 0, cs = 0, ip = 0;
    uint16_t paragraphs = 0;
};

// Reads the program's header; false, with the reason, when it cannot be started.
bool read_program(const char* path, Program* p, ExecError* why) {
    Regs r = regs(0x3D00);
    r.dx = near_offset(path);
    if (!call(r)) {
        *why = error_from_dos(r.ax);
        return false;
    }
    uint16_t handle = r.ax;
    uint8_t h[28] = {};
    r = regs(0x3F00);
    r.bx = handle;
    r.cx = sizeof h;
    r.dx = near_offset(h);
    bool ok = call(r);
    uint16_t got = r.ax;
    r = regs(0x4202);  // the length, for a .COM program
    r.bx = handle;
    ok = call(r) && ok;
    uint32_t length = (uint32_t{r.dx} << 16) | r.ax;
    r = regs(0x3E00);
    r.bx = handle;
    call(r);
    *why = ExecError::bad_format;
    if (!ok) {
        *why = ExecError::other;
        return false;
    }
    if (got >= 2 && (le16(h) == 0x5A4D || le16(h) == 0x4D5A)) {
        if (got < 28) return false;
        p->is_exe = true;
        uint32_t bytes = uint32_t{le16(h + 4)} * 512u;
        if (le16(h + 2) != 0) bytes -= 512u - le16(h + 2);
        uint32_t image = (bytes + 15u) / 16u;
        uint32_t header = le16(h + 8);
        if (le16(h + 4) == 0 || image < header) return false;
        uint32_t need = image - header + le16(h + 10);
        if (need > 0xFFFFu) {
            *why = ExecError::no_memory;
            return false;
        }
        p->paragraphs = static_cast<uint16_t>(need);
        p->ss = le16(h + 14);
        p->sp = le16(h + 16);
        p->ip = le16(h + 20);
        p->cs = le16(h + 22);
        return true;
    }
    if (length == 0 || length > 0xFF00u - 0x100u) return false;
    p->paragraphs = 0x1000 - 0x10;  // a .COM program has its 64 KB segment
    return true;
}

// A block taken from the top of memory, so that the caller's block can grow
// up to it.
bool top_block(uint16_t paragraphs, uint16_t* seg) {
    Regs r = regs(0x5800);
    call(r);
    uint16_t strategy = r.ax;
    r = regs(0x5801);
    r.bx = 2;  // last fit
    call(r);
    r = regs(0x4800);
    r.bx = paragraphs;
    bool ok = call(r);
    *seg = r.ax;
    r = regs(0x5801);
    r.bx = strategy;
    call(r);
    return ok;
}

void release(uint16_t seg) {
    Regs r = regs(0x4900);
    r.es = seg;
    call(r);
}

bool resize_own_block(uint16_t paragraphs, uint16_t* max_paragraphs) {
    Regs r = regs(0x4A00);
    r.es = dos::psp();
    r.bx = paragraphs;
    bool ok = call(r);
    if (max_paragraphs) *max_paragraphs = r.bx;
    return ok;
}

}  // namespace

ExecError exec_in_place(const char* program, const char* tail) {
    size_t tail_len = std::strlen(tail);
    if (tail_len > MAX_COMMAND_TAIL) return ExecError::too_long;
    if (std::strlen(program) >= PATH_CHARS) return ExecError::not_found;
    Program prog;
    ExecError why = ExecError::other;
    if (!read_program(program, &prog, &why)) return why;

    // The program's own path in its environment is the full one, as DOS
    // gives it (AH=60h); where that cannot be had, the name as given.
    static char full[PATH_CHARS];
    Regs r = regs(0x6000);
    r.si = near_offset(program);
    r.di = near_offset(full);
    if (!call(r) || std::strlen(full) >= PATH_CHARS) std::strcpy(full, program);

    uint16_t own = dos::psp();
    uint16_t kept = dosfar::get16(static_cast<uint16_t>(own - 1), 3);  // our block's size, from its arena header
    uint16_t old_env = dosfar::get16(own, dos::PSP_ENVIRONMENT);
    uint16_t vars = old_env ? dos::env_variables_bytes(old_env) : 1;
    uint16_t path_len = static_cast<uint16_t>(std::strlen(full));
    uint16_t env_bytes = static_cast<uint16_t>(vars + 2u + path_len + 1u);
    uint16_t env, stub;
    if (!top_block(static_cast<uint16_t>((env_bytes + 15u) / 16u), &env)) return ExecError::no_memory;
    if (!top_block(STUB_BYTES / 16, &stub)) {
        release(env);
        return ExecError::no_memory;
    }
    uint16_t most = 0;
    resize_own_block(0xFFFF, &most);
    if (most < 0x10u + prog.paragraphs || !resize_own_block(most, nullptr)) {
        resize_own_block(kept, nullptr);
        release(stub);
        release(env);
        return ExecError::no_memory;
    }
    // Nothing fails from here on: the PSP becomes the program's.
    dosfar::set16(own, dos::PSP_MEMORY_TOP, static_cast<uint16_t>(own + most));
    if (old_env) {
        dosfar::move(env, 0, old_env, 0, vars);
    } else {
        dosfar::set8(env, 0, 0);  // no variables: the empty string that ends them
    }
    dosfar::set16(env, vars, 1);
    dosfar::copy_in(env, static_cast<uint16_t>(vars + 2u), full, static_cast<uint16_t>(path_len + 1u));
    dosfar::set16(own, dos::PSP_ENVIRONMENT, env);
    if (old_env) release(old_env);

    static char text[MAX_COMMAND_TAIL + 2];
    std::memcpy(text, tail, tail_len);
    text[tail_len] = '\r';
    text[tail_len + 1] = '\0';
    r = regs(0x2901);  // the two file control blocks, from the tail's first two words
    r.si = near_offset(text);
    r.es = own;
    r.di = dos::PSP_FCB1;
    call(r);
    uint16_t next = r.si;
    r = regs(0x2901);
    r.si = next;
    r.es = own;
    r.di = dos::PSP_FCB2;
    call(r);
    dosfar::set8(own, dos::PSP_TAIL_LENGTH, static_cast<uint8_t>(tail_len));
    dosfar::copy_in(own, dos::PSP_TAIL, text, static_cast<uint16_t>(tail_len + 1));
    r = regs(0x1A00);  // the disk transfer area at PSP:80h, as DOS sets it
    r.ds = own;
    r.dx = dos::PSP_TAIL_LENGTH;
    call(r);

    uint16_t load = static_cast<uint16_t>(own + 0x10);
    uint16_t stub_len = static_cast<uint16_t>(launch_stub_end - launch_stub_begin);
    dosfar::move(stub, 0, code_segment(), near_offset(launch_stub_begin), stub_len);
    dosfar::fill(stub, STUB_PATH, 0, PATH_CHARS);
    dosfar::copy_in(stub, STUB_PATH, program, static_cast<uint16_t>(std::strlen(program)));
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

const char* exec_path_separators() { return ";"; }

}  // namespace plat
