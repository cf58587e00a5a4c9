// The C++ side of the start-up: global constructors, the arguments from the
// command tail in the PSP, and the program's end through AH=4Ch.
#include <cstdint>

#include "dos.h"
#include "far_bytes_target.h"
#include "platform/process.h"

extern "C" {
void dos_call(plat::dos::Regs* r);

uint16_t dos_psp;
int dos_argc;
char** dos_argv;

using Ctor = void (*)();
extern Ctor __init_array_start[];
extern Ctor __init_array_end[];
}

namespace plat::dos {

bool call(Regs& r) {
    dos_call(&r);
    return !r.carry();
}

uint16_t psp() { return dos_psp; }

// The walk over an environment block, here with the start-up code that
// needs it first, so that every program has it.
uint16_t env_next_variable(uint16_t env, uint16_t at) {
    while (at < ENV_LIMIT && dosfar::get8(env, at) != 0) ++at;
    return static_cast<uint16_t>(at + 1);  // past the variable's NUL
}

uint16_t env_variables_bytes(uint16_t env) {
    uint16_t at = 0;
    while (at < ENV_LIMIT && dosfar::get8(env, at) != 0) at = env_next_variable(env, at);
    return static_cast<uint16_t>(at + 1);
}

namespace {

constexpr int MAX_ARGS = 64;
char g_tail[128];    // the command tail, split in place into arguments
char g_program[80];  // argv[0]: the program's path from the environment
char* g_argv[MAX_ARGS + 1];

// The program's own path follows the environment's variables and the word
// that counts the strings after them.
void read_program_path() {
    uint16_t env = dosfar::get16(dos_psp, PSP_ENVIRONMENT);
    g_program[0] = '\0';
    if (env == 0) return;
    uint16_t at = env_variables_bytes(env);
    if (dosfar::get16(env, at) == 0) return;
    at = static_cast<uint16_t>(at + 2);
    unsigned n = 0;
    while (n + 1 < sizeof g_program) {
        char c = static_cast<char>(dosfar::get8(env, static_cast<uint16_t>(at + n)));
        if (c == 0) break;
        g_program[n++] = c;
    }
    g_program[n] = '\0';
}

bool blank(char c) { return c == ' ' || c == '\t'; }

// Splits the tail at blanks; a double quote groups blanks into an argument
// and is itself dropped.
void split_tail() {
    unsigned len = dosfar::get8(dos_psp, PSP_TAIL_LENGTH);
    if (len > 126) len = 126;
    dosfar::copy_out(dos_psp, PSP_TAIL, g_tail, static_cast<uint16_t>(len));
    g_tail[len] = '\0';
    for (unsigned i = 0; i < len; ++i)
        if (g_tail[i] == '\r') g_tail[i] = '\0';

    dos_argc = 0;
    g_argv[dos_argc++] = g_program;
    char* in = g_tail;
    while (dos_argc < MAX_ARGS) {
        while (blank(*in)) ++in;
        if (!*in) break;
        char* out = in;
        g_argv[dos_argc++] = out;
        bool quoted = false;
        while (*in && (quoted || !blank(*in))) {
            if (*in == '"') {
                quoted = !quoted;
                ++in;
                continue;
            }
            *out++ = *in++;
        }
        bool more = *in != '\0';
        *out = '\0';
        if (more) ++in;
    }
    g_argv[dos_argc] = nullptr;
    dos_argv = g_argv;
}

}  // namespace
}  // namespace plat::dos

extern "C" void dos_init() {
    for (Ctor* c = __init_array_start; c != __init_array_end; ++c) (*c)();
    plat::dos::read_program_path();
    plat::dos::split_tail();
}

extern "C" [[noreturn]] void dos_exit(int code) { plat::proc_exit(code); }
