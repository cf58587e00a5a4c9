// Host backend of the console: descriptors 0, 1 and 2 under the buffered
// console (flat/buffered_console.cpp). With SIGPIPE ignored for the run
// (proc_start), a write to a pipe whose reader has gone fails with EPIPE,
// and console errors are not reported.
#include <unistd.h>

#include "../flat/console_device.h"
#include "input_reset.h"
#include "sys.h"

namespace plat {
namespace {

int fd_of(Stream s) { return s == Stream::out ? 1 : 2; }

int g_to_terminal[2] = {-1, -1};  // per stream: -1 until looked at, then 1 for a terminal, 0 otherwise

}  // namespace

namespace common {

bool con_put_bytes(Stream s, const char* p, size_t n) {
    int fd = fd_of(s);
    while (n > 0) {
        ssize_t w = host::retry_on_eintr([&] { return ::write(fd, p, n); });
        if (w <= 0) return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

void con_put_text(Stream s, const char* p, size_t n) { con_put_bytes(s, p, n); }

bool con_to_terminal(Stream s) {
    int& known = g_to_terminal[s == Stream::out ? 0 : 1];
    if (known < 0) known = ::isatty(fd_of(s)) ? 1 : 0;
    return known == 1;
}

size_t con_read_input(char* buf, size_t cap) {
    ssize_t r = host::retry_on_eintr([&] { return ::read(0, buf, cap); });
    return r > 0 ? static_cast<size_t>(r) : 0;
}

}  // namespace common

namespace host {

void con_reset_input() { common::con_forget_input(); }

}  // namespace host

}  // namespace plat
