// Host backend of the process services.
#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <iterator>

#include "as_started.h"
#include "platform/console.h"

namespace plat {
namespace {

// The signals ignored for the run, and the dispositions the process started
// with, for a program started in its place (as_started.h).
constexpr int IGNORED_SIGNALS[] = {SIGPIPE, SIGXFSZ};
struct sigaction g_at_start[std::size(IGNORED_SIGNALS)];

void ignore_signals() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    for (int sig : IGNORED_SIGNALS) ::sigaction(sig, &ignore, nullptr);
}

// Opens /dev/null on each standard descriptor that is closed. They are
// looked at in order, so that the open, which takes the lowest free number,
// takes the one that was found closed. Where /dev/null cannot be opened the
// root folder is, on which every read and write fails.
void fill_standard_descriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        if (::open("/dev/null", O_RDWR) < 0) ::open("/", O_RDONLY | O_DIRECTORY);
    }
}

}  // namespace

void proc_start() {
    fill_standard_descriptors();
    for (size_t i = 0; i < std::size(IGNORED_SIGNALS); ++i) {
        ::sigaction(IGNORED_SIGNALS[i], nullptr, &g_at_start[i]);
    }
    ignore_signals();
}

// Both streams are flushed first because _Exit runs no atexit handlers or static destructors.
void proc_exit(int code) {
    con_flush(Stream::out);
    con_flush(Stream::err);
    std::_Exit(code);
}

const char* proc_getenv(const char* name) { return std::getenv(name); }

// The host has no DOS command interpreter: the caller copies the file itself.
bool proc_copy_by_interpreter(const char*, const char*) { return false; }

namespace host {

SignalsAsStarted::SignalsAsStarted() {
    for (size_t i = 0; i < std::size(IGNORED_SIGNALS); ++i) {
        ::sigaction(IGNORED_SIGNALS[i], &g_at_start[i], nullptr);
    }
}

SignalsAsStarted::~SignalsAsStarted() { ignore_signals(); }

}  // namespace host

}  // namespace plat
