// DOS backend of the process services: the end through AH=4Ch and the
// variables of the environment block.
#include "platform/process.h"

#include <cstdint>

#include "dos.h"
#include "far_bytes_target.h"
#include "platform/console.h"

namespace plat {

// DOS gives every program its five standard handles, and has no signals.
void proc_start() {}

void proc_exit(int code) {
    con_flush(Stream::out);
    con_flush(Stream::err);
    dos::Regs r = dos::regs(static_cast<uint16_t>(0x4C00 | (code & 0xFF)));
    dos::call(r);
    for (;;) {
    }
}

namespace {

// Values are copied out of the environment block into these, in turn, so
// that two values asked one after the other are both still readable.
constexpr unsigned VALUE_SLOTS = 2;
constexpr unsigned VALUE_CHARS = 256;
char g_values[VALUE_SLOTS][VALUE_CHARS];
unsigned g_next_slot = 0;

}  // namespace

const char* proc_getenv(const char* name) {
    uint16_t env = dosfar::get16(dos::psp(), dos::PSP_ENVIRONMENT);
    if (env == 0 || !name || !*name) return nullptr;
    for (uint16_t at = 0; at < dos::ENV_LIMIT && dosfar::get8(env, at) != 0; at = dos::env_next_variable(env, at)) {
        uint16_t p = at;
        const char* n = name;
        while (*n && dos::upper(static_cast<char>(dosfar::get8(env, p))) == dos::upper(*n)) {
            ++n;
            ++p;
        }
        if (!*n && dosfar::get8(env, p) == '=') {
            ++p;
            char* out = g_values[g_next_slot];
            g_next_slot = (g_next_slot + 1) % VALUE_SLOTS;
            unsigned k = 0;
            char c;
            while ((c = static_cast<char>(dosfar::get8(env, static_cast<uint16_t>(p + k)))) != 0 && k + 1 < VALUE_CHARS)
                out[k++] = c;
            out[k] = '\0';
            return out;
        }
    }
    return nullptr;
}

}  // namespace plat
