// The console of the backends whose memory is flat (the host, Windows): a
// small output buffer per stream over the backend's raw writes
// (console_device.h). A stream that goes to a terminal is written out at the
// end of each message, so that progress appears as the work happens; one that
// is redirected is written out when its buffer fills, on flush and at exit.
// Standard input is read through a buffer of its own.
#include <cstring>

#include "console_device.h"
#include "../common/console_input.h"

namespace plat {
namespace {

struct OutBuf {
    Stream stream;
    size_t len = 0;
    char data[4096];
};

OutBuf g_out{Stream::out, 0, {}};
OutBuf g_err{Stream::err, 0, {}};

OutBuf& buf_of(Stream s) { return s == Stream::out ? g_out : g_err; }

void flush_buf(OutBuf& b) {
    if (b.len) common::con_put_text(b.stream, b.data, b.len);
    b.len = 0;
}

// Whatever is still buffered goes out when the program ends normally.
struct FlushAtExit {
    ~FlushAtExit() {
        flush_buf(g_out);
        flush_buf(g_err);
    }
} g_flush_at_exit;

char g_in[4096];
size_t g_in_len = 0;
size_t g_in_pos = 0;
bool g_in_eof = false;

}  // namespace

int con_next_input_byte() {
    if (g_in_pos == g_in_len) {
        if (g_in_eof) return -1;
        size_t got = common::con_read_input(g_in, sizeof g_in);
        if (got == 0) {
            g_in_eof = true;
            return -1;
        }
        g_in_len = got;
        g_in_pos = 0;
    }
    return static_cast<unsigned char>(g_in[g_in_pos++]);
}

void con_write(Stream s, const char* bytes, size_t n) {
    OutBuf& b = buf_of(s);
    // Standard error and standard output keep their relative order when both
    // go to one place: whatever is pending on the other stream goes first.
    OutBuf& other = s == Stream::out ? g_err : g_out;
    if (other.len) flush_buf(other);
    if (b.len + n > sizeof b.data) {
        flush_buf(b);
        if (n > sizeof b.data) {
            common::con_put_text(s, bytes, n);
            return;
        }
    }
    std::memcpy(b.data + b.len, bytes, n);
    b.len += n;
    if (common::con_to_terminal(s)) flush_buf(b);
}

bool con_write_data(Stream s, FarBytes bytes, uint16_t n) {
    flush_buf(g_err);
    flush_buf(g_out);
    return common::con_put_bytes(s, reinterpret_cast<const char*>(bytes.host_ptr()), n);
}

void con_flush(Stream s) { flush_buf(buf_of(s)); }

bool con_is_terminal(Stream s) { return common::con_to_terminal(s); }

namespace common {

void con_forget_input() {
    g_in_len = 0;
    g_in_pos = 0;
    g_in_eof = false;
}

}  // namespace common

}  // namespace plat
