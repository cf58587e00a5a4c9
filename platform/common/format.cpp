// The programs' message formatter: %s, %d, %u, %x, %c and %%, nothing else,
// so that every target prints the same bytes. No 64-bit arithmetic.
#include "platform/format.h"

#include <cstdint>

namespace plat {
namespace {

// len counts every character offered, stored or not, so the final count is the length the whole
// text needs.
struct Out {
    char* p;
    size_t cap;
    size_t len = 0;
    void put(char c) {
        // The last byte is kept for the NUL; with cap 0 nothing is stored.
        if (len + 1 < cap) p[len] = c;
        ++len;
    }
};

void put_unsigned(Out& o, uint32_t v, unsigned base) {
    // Digits come out lowest first, so 305 is held as 5, 0, 3 and then put in reverse.
    char digits[12];
    int n = 0;
    do {
        unsigned d = v % base;
        digits[n++] = static_cast<char>(d < 10 ? '0' + d : 'a' + d - 10);
        v /= base;
    } while (v != 0);
    while (n > 0) o.put(digits[--n]);
}

}  // namespace

size_t fmt_vformat(char* out, size_t cap, const char* format, va_list args) {
    Out o{out, cap};
    for (const char* f = format; *f; ++f) {
        if (*f != '%') {
            o.put(*f);
            continue;
        }
        ++f;
        switch (*f) {
        case 's': {
            const char* s = va_arg(args, const char*);
            if (!s) s = "(null)";
            while (*s) o.put(*s++);
            break;
        }
        case 'd': {
            int32_t v = va_arg(args, int);
            if (v < 0) {
                o.put('-');
                // Negated as unsigned, since -2147483648 has no positive int32_t.
                put_unsigned(o, 0u - static_cast<uint32_t>(v), 10);
            } else {
                put_unsigned(o, static_cast<uint32_t>(v), 10);
            }
            break;
        }
        case 'u': put_unsigned(o, va_arg(args, unsigned), 10); break;
        case 'x': put_unsigned(o, va_arg(args, unsigned), 16); break;
        case 'c': o.put(static_cast<char>(va_arg(args, int))); break;
        case '%': o.put('%'); break;
        // Stepping back lets the loop's ++f land on the NUL and stop there, not run past it.
        case '\0': --f; break;  // a lone % at the end is dropped
        default:
            // An unknown letter is printed with its % and takes no argument.
            o.put('%');
            o.put(*f);
            break;
        }
    }
    // With cap 8 and 20 characters, the NUL goes to out[7] and 20 is returned; a result of cap or
    // more means the text was cut.
    if (cap > 0) out[o.len < cap ? o.len : cap - 1] = '\0';
    return o.len;
}

size_t fmt_format(char* out, size_t cap, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    size_t n = fmt_vformat(out, cap, format, ap);
    va_end(ap);
    return n;
}

}  // namespace plat
