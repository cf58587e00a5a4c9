// DOS backend of the console: handles 0, 1 and 2 in text mode. Each "\n"
// written goes out as CR LF; standard input is read through a buffer of our
// own, and a Ctrl-Z ends it as it ends a text file.
#include "platform/console.h"

#include <cstdarg>
#include <cstring>

#include "../common/console_input.h"
#include "dos.h"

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

}  // namespace

int con_next_input_byte() {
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

bool con_write_data(Stream s, FarBytes bytes, uint16_t n) {
    flush_buf(g_err);
    flush_buf(g_out);
    // Through the output buffer, a part at a time, each part written whole.
    OutBuf& b = buf_of(s);
    for (uint16_t at = 0; at < n;) {
        uint16_t left = static_cast<uint16_t>(n - at);
        uint16_t part = left < sizeof b.data ? left : static_cast<uint16_t>(sizeof b.data);
        bytes.copy_out(at, b.data, part);
        dos::Regs r = dos::regs(0x4000);
        r.bx = s == Stream::out ? 1 : 2;
        r.cx = part;
        r.dx = dos::near_offset(b.data);
        if (!dos::call(r) || r.ax != part) return false;
        at = static_cast<uint16_t>(at + part);
    }
    return true;
}

void con_flush(Stream s) { flush_buf(buf_of(s)); }

bool con_is_terminal(Stream s) {
    // IOCTL get device information: bit 7 set for a character device, bit 1
    // (standard output) on the console itself.
    dos::Regs r = dos::regs(0x4400);
    r.bx = s == Stream::out ? 1 : 2;
    return dos::call(r) && (r.dx & 0x82) == 0x82;
}

}  // namespace plat
