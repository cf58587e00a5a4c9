// The parts of the console that are the same on every target: text and
// formatted output over con_write, and standard input line by line over the
// target's byte reader.
#include <cstdarg>
#include <cstring>

#include "console_input.h"
#include "platform/console.h"
#include "platform/format.h"

namespace plat {

void con_puts(Stream s, const char* text) { con_write(s, text, std::strlen(text)); }

void con_printf(Stream s, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    con_vprintf(s, format, ap);
    va_end(ap);
}

void con_vprintf(Stream s, const char* format, va_list args) {
    // One limit on every target, so that a long text is cut alike; kept off
    // the stack, which is small on DOS.
    static char line[1024];
    size_t n = fmt_vformat(line, sizeof line, format, args);
    con_write(s, line, n < sizeof line ? n : sizeof line - 1);
}

LineResult con_read_line(char* buf, size_t cap, size_t* length) {
    size_t n = 0;
    bool cut = false;
    int c = con_next_input_byte();
    if (c < 0) {
        buf[0] = '\0';
        if (length) *length = 0;
        return LineResult::end_of_input;
    }
    while (c >= 0 && c != '\n') {
        if (n + 1 < cap) {
            buf[n++] = static_cast<char>(c);
        } else {
            cut = true;
        }
        c = con_next_input_byte();
    }
    if (!cut && n > 0 && buf[n - 1] == '\r') --n;
    buf[n] = '\0';
    if (length) *length = n;
    return cut ? LineResult::too_long : LineResult::ok;
}

}  // namespace plat
