// Host backend of interrupt.h: handlers for SIGINT, SIGTERM and SIGHUP that
// do only what is safe in a handler (unlink, write, _exit), over a fixed
// table of the names to remove. Worker threads are started with the signals
// held (sys.cpp), so the handler runs on the main thread, the one that
// changes the table.
#include "platform/interrupt.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "path.h"
#include "signals.h"
#include "sys.h"

namespace plat {
namespace {

constexpr int STOP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

struct Tracked {
    volatile sig_atomic_t used;  // set once both names are written, cleared before either changes
    int dir;                     // the directory host is relative to: AT_FDCWD, or a folder held open
    char given[PATH_MAX];        // the name as the caller gave it, to untrack by
    char host[PATH_MAX];         // the host path the handler unlinks
};

Tracked g_tracked[INTERRUPT_TRACKED];
char g_line[INTERRUPT_LINE_BYTES];
volatile sig_atomic_t g_line_bytes = 0;
volatile sig_atomic_t g_stopping = 0;
// The StopsDeferred objects alive, and the first stop signal that came while
// there were any (0: none). Both are changed by the main thread only; the
// handler, which interrupts that thread, reads the first and sets the second.
volatile sig_atomic_t g_deferring = 0;
volatile sig_atomic_t g_deferred = 0;
bool g_handlers_set = false;

sigset_t stop_set() {
    sigset_t stop;
    sigemptyset(&stop);
    for (int sig : STOP_SIGNALS) sigaddset(&stop, sig);
    return stop;
}

// Removes the tracked files, prints the line and ends the process.
[[noreturn]] void stop_now(int sig) {
    if (g_stopping) _exit(128 + sig);
    g_stopping = 1;
    for (Tracked& t : g_tracked) {
        if (t.used) ::unlinkat(t.dir, t.host, 0);
    }
    size_t n = static_cast<size_t>(g_line_bytes);
    const char* p = g_line;
    while (n > 0) {
        ssize_t w = ::write(2, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) break;
        p += w;
        n -= static_cast<size_t>(w);
    }
    _exit(128 + sig);
}

void on_stop(int sig) {
    if (g_deferring) {
        if (!g_deferred) g_deferred = sig;
        return;
    }
    stop_now(sig);
}

void set_handlers() {
    if (g_handlers_set) return;
    g_handlers_set = true;
    for (int sig : STOP_SIGNALS) {
        struct sigaction before {};
        ::sigaction(sig, nullptr, &before);
        if (before.sa_handler == SIG_IGN) continue;
        // No signal is held while the handler runs: a second one, of any
        // of the three kinds, enters it again and ends the process at once.
        struct sigaction act {};
        act.sa_handler = on_stop;
        act.sa_flags = SA_NODEFER;
        sigemptyset(&act.sa_mask);
        ::sigaction(sig, &act, nullptr);
    }
}

bool copy_name(char* out, const char* s) {
    size_t n = strnlen(s, PATH_MAX);
    if (n == PATH_MAX) return false;
    std::memcpy(out, s, n + 1);
    return true;
}

}  // namespace

void interrupt_track(const char* path) { host::track_resolved(path, host::resolve_existing(path).c_str()); }

void interrupt_untrack(const char* path) { host::untrack_at(AT_FDCWD, path); }

void interrupt_set_line(const char* line) {
    set_handlers();
    g_line_bytes = 0;
    size_t n = line ? strnlen(line, INTERRUPT_LINE_BYTES - 1) : 0;
    std::memcpy(g_line, line ? line : "", n);
    g_line_bytes = static_cast<sig_atomic_t>(n);
}

void interrupt_hold() {
    sigset_t stop = stop_set();
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
}

namespace host {

SignalsHeld::SignalsHeld() {
    sigset_t stop = stop_set();
    pthread_sigmask(SIG_BLOCK, &stop, &before_);
}

SignalsHeld::~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }

// The fences keep the compiler from moving the stretch's work across the
// count: the handler sees it raised before the work's first step and
// lowered only after its last.
StopsDeferred::StopsDeferred() {
    g_deferring = g_deferring + 1;
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

StopsDeferred::~StopsDeferred() {
    std::atomic_signal_fence(std::memory_order_seq_cst);
    g_deferring = g_deferring - 1;
    // A signal from here on is acted on by the handler itself.
    if (g_deferring == 0 && g_deferred) stop_now(g_deferred);
}

namespace {

void track_in(int dir, const char* given, const char* host_path) {
    set_handlers();
    for (Tracked& t : g_tracked) {
        if (t.used) continue;
        if (!copy_name(t.given, given) || !copy_name(t.host, host_path)) return;
        t.dir = dir;
        t.used = 1;
        return;
    }
}

}  // namespace

void track_resolved(const char* given, const char* host_path) { track_in(AT_FDCWD, given, host_path); }

void track_at(int dir, const char* name) { track_in(dir, name, name); }

void untrack_at(int dir, const char* name) {
    for (Tracked& t : g_tracked) {
        if (t.used && t.dir == dir && std::strcmp(t.given, name) == 0) {
            t.used = 0;
            return;
        }
    }
}

int rename_tracked(const char* from, const char* from_host, const char* to_host) {
    StopsDeferred deferred;
    int r = retry_on_eintr([&] { return sys().rename(from_host, to_host); });
    if (r == 0) interrupt_untrack(from);
    return r;
}

}  // namespace host
}  // namespace plat
