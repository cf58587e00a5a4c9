// DOS backend of the console: handles 0, 1 and 2 in text mode. Each "\n"
// written goes out as CR LF; standard input is read through a buffer of our
// own, and a Ctrl-Z ends it as it ends a text file.
#include "platform/console.h"

#include <cstdarg>
#include <cstring>

#include "dos.h"
#include "platform/format.h"

namespace plat {
namespace {

struct OutBuf {
    uint16_t len;
    char data[512];
};

// Standard output is handle 1, standard error handle 2.
OutBuf g_out;
OutBuf g_err;

OutBuf& buf_of(Stream s) { return s == Stream::out ? g_out : g_err; }

void write_handle(uint16_t handle, const char* p, uint16_t n) {
    while (n > 0) {
        dos::Regs r = dos::regs(0x4000);
        r.bx = handle;
        r.cx = n;
        r.dx = dos::near_offset(p);
        if (!dos::call(r) || r.ax == 0) return;  // console errors are not reported
        p += r.ax;
        n = static_cast<uint16_t>(n - r.ax);
    }
}

void flush_buf(OutBuf& b) {
    write_handle(&b == &g_out ? 1 : 2, b.data, b.len);
    b.len = 0;
}

void put(OutBuf& b, char c) {
    if (b.len == sizeof b.data) flush_buf(b);
    b.data[b.len++] = c;
}

char g_in[512];
uint16_t g_in_len = 0;
uint16_t g_in_pos = 0;
bool g_in_eof = false;

int next_in() {
    if (g_in_pos == g_in_len) {
        if (g_in_eof) return -1;
        dos::Regs r = dos::regs(0x3F00);
        r.bx = 0;
        r.cx = sizeof g_in;
        r.dx = dos::near_offset(g_in);
        if (!dos::call(r) || r.ax == 0) {
            g_in_eof = true;
            return -1;
        }
        g_in_len = r.ax;
        g_in_pos = 0;
    }
    char c = g_in[g_in_pos++];
    if (c == 0x1A) {
        g_in_eof = true;
        g_in_pos = g_in_len;
        return -1;
    }
    return static_cast<unsigned char>(c);
}

}  // namespace

void con_write(Stream s, const char* bytes, size_t n) {
    OutBuf& b = buf_of(s);
    // Standard error and standard output keep their relative order when both
    // go to one place: whatever is pending on the other stream goes first.
    OutBuf& other = s == Stream::out ? g_err : g_out;
    if (other.len) flush_buf(other);
    for (size_t i = 0; i < n; ++i) {
        if (bytes[i] == '\n') put(b, '\r');
        put(b, bytes[i]);
    }
}

void con_puts(Stream s, const char* text) { con_write(s, text, std::strlen(text)); }

void con_printf(Stream s, const char* format, ...) {
    // The same limit as on the host, so that a long text is cut alike; kept
    // off the stack, which is small here.
    static char line[1024];
    va_list ap;
    va_start(ap, format);
    size_t n = fmt_vformat(line, sizeof line, format, ap);
    va_end(ap);
    con_write(s, line, n < sizeof line ? n : sizeof line - 1);
}

void con_flush(Stream s) { flush_buf(buf_of(s)); }

LineResult con_read_line(char* buf, size_t cap, size_t* length) {
    size_t n = 0;
    bool cut = false;
    int c = next_in();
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
        c = next_in();
    }
    if (!cut && n > 0 && buf[n - 1] == '\r') --n;
    buf[n] = '\0';
    if (length) *length = n;
    return cut ? LineResult::too_long : LineResult::ok;
}

}  // namespace plat
