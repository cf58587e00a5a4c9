// The command line of the interpreter's copy.
#include "copy_line.h"

#include <cstring>

#include "shell.h"

namespace plat::dos {
namespace {

// Characters a path may hold to be put into a command line: those the
// interpreter takes as a plain part of a file name. Blanks, separators,
// redirection, pipes, "+" (copy's concatenation), "/" (a switch), wildcards,
// "%" and quotes are left out.
bool plain_path_char(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u >= 0x80) return true;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::strchr("\\:._-$~!#@(){}'`", c) != nullptr && c != '\0';
}

bool plain_path(const char* p) {
    for (; *p; ++p) {
        if (!plain_path_char(*p)) return false;
    }
    return true;
}

bool append(char* out, uint16_t cap, uint16_t* len, const char* text) {
    size_t n = std::strlen(text);
    if (*len + n + 1 > cap) return false;
    std::memcpy(out + *len, text, n + 1);
    *len = static_cast<uint16_t>(*len + n);
    return true;
}

}  // namespace

bool copy_command_line(const char* from, const char* to, char* out, uint16_t cap) {
    if (!plain_path(from) || !plain_path(to)) return false;
    uint16_t len = 0;
    out[0] = '\0';
    bool ok = append(out, cap, &len, "copy ") && append(out, cap, &len, from) && append(out, cap, &len, " ") &&
              append(out, cap, &len, to) && append(out, cap, &len, " > nul");
    return ok && len <= MAX_COMMAND_LINE_CHARS;
}

}  // namespace plat::dos
