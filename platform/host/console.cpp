// Host backend of the console: descriptors 0, 1 and 2 with a small output
// buffer per stream. A stream that goes to a terminal is written out at the
// end of each message, so that progress appears as the work happens; one that
// is redirected is written out when its buffer fills, on flush and at exit.
#include "platform/console.h"

#include <signal.h>
#include <unistd.h>

#include <cstdarg>
#include <cstring>

#include "../common/console_input.h"
#include "broken_pipe.h"
#include "input_reset.h"
#include "sys.h"

namespace plat {
namespace {

struct OutBuf {
    int fd;
    int to_terminal = -1;  // -1 until the descriptor is looked at, then 1 for a terminal, 0 otherwise
    size_t len = 0;
    char data[4096];
};

OutBuf g_out{1, -1, 0, {}};
OutBuf g_err{2, -1, 0, {}};

bool to_terminal(OutBuf& b) {
    if (b.to_terminal < 0) b.to_terminal = ::isatty(b.fd) ? 1 : 0;
    return b.to_terminal == 1;
}

// A reader that closes its pipe early must not end the program: with SIGPIPE
// ignored the write fails with EPIPE instead, and console errors are not
// reported. The disposition the process started with is kept for a program
// started in its place (broken_pipe.h).
struct sigaction g_pipe_at_start;

// Ignores SIGPIPE; `before`, when given, receives the disposition replaced.
void ignore_broken_pipe(struct sigaction* before) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, before);
}

struct IgnoreBrokenPipe {
    IgnoreBrokenPipe() { ignore_broken_pipe(&g_pipe_at_start); }
} g_ignore_broken_pipe;

OutBuf& buf_of(Stream s) { return s == Stream::out ? g_out : g_err; }

void write_fd(int fd, const char* p, size_t n) {
    while (n > 0) {
        ssize_t w = host::retry_on_eintr([&] { return ::write(fd, p, n); });
        if (w <= 0) return;  // console errors are not reported
        p += w;
        n -= static_cast<size_t>(w);
    }
}

void flush_buf(OutBuf& b) {
    write_fd(b.fd, b.data, b.len);
    b.len = 0;
}

// Whatever is still buffered goes out when the program ends normally.
struct FlushAtExit {
    ~FlushAtExit() {
        flush_buf(g_out);
        flush_buf(g_err);
    }
} g_flush_at_exit;

// Standard input, read through a buffer of our own.
char g_in[4096];
size_t g_in_len = 0;
size_t g_in_pos = 0;
bool g_in_eof = false;

}  // namespace

int con_next_input_byte() {
    if (g_in_pos == g_in_len) {
        if (g_in_eof) return -1;
        ssize_t r = host::retry_on_eintr([] { return ::read(0, g_in, sizeof g_in); });
        if (r <= 0) {
            g_in_eof = true;
            return -1;
        }
        g_in_len = static_cast<size_t>(r);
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
            write_fd(b.fd, bytes, n);
            return;
        }
    }
    std::memcpy(b.data + b.len, bytes, n);
    b.len += n;
    if (to_terminal(b)) flush_buf(b);
}

bool con_write_data(Stream s, FarBytes bytes, uint16_t n) {
    flush_buf(g_err);
    flush_buf(g_out);
    const uint8_t* p = bytes.host_ptr();
    int fd = buf_of(s).fd;
    while (n > 0) {
        ssize_t w = host::retry_on_eintr([&] { return ::write(fd, p, n); });
        if (w <= 0) return false;
        p += w;
        n = static_cast<uint16_t>(n - w);
    }
    return true;
}

void con_flush(Stream s) { flush_buf(buf_of(s)); }

bool con_is_terminal(Stream s) { return to_terminal(buf_of(s)); }

namespace host {

BrokenPipeAsStarted::BrokenPipeAsStarted() { ::sigaction(SIGPIPE, &g_pipe_at_start, nullptr); }

BrokenPipeAsStarted::~BrokenPipeAsStarted() { ignore_broken_pipe(nullptr); }

void con_reset_input() {
    g_in_len = 0;
    g_in_pos = 0;
    g_in_eof = false;
}

}  // namespace host

}  // namespace plat
