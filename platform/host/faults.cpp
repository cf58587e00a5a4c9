// Fault injection for test builds of the programs (never linked into a real
// one): replaces the entries of the host system-call table so that the Nth
// call of one kind goes wrong the way the system would make it go wrong.
// Read from the environment when the program starts:
//
//   QB_FAULT_KIND    one of faults.h's KINDS
//   QB_FAULT_AT      N: only the Nth call of that kind (counted from 1);
//                    N+: the Nth and every later one (a disk that stays full)
//   QB_FAULT_ERRNO   what happens to it (default: the usual error of the kind,
//                    see default_errno):
//                      an errno name (ENOSPC, EIO, EINTR, ...): the call fails with it
//                      short: a write takes only half of its bytes (at least one)
//                      crash: the process is killed before the call, as by SIGKILL
//                      hold:  the file QB_FAULT_HOLD is created, the call waits
//                             until it is removed, then goes ahead
//   QB_FAULT_NAME    only opens (creations, unnamed files) of a path whose last part is
//                    this name count for QB_FAULT_AT and go wrong (others are
//                    counted as usual); with the kind read, only the reads of
//                    the files such opens gave
//   QB_FAULT_COUNTS  a file that counts the calls of each kind as they are made
//                    (a shared mapping, so the counts survive any end of the process)
//
// Without QB_FAULT_KIND nothing fails; with only QB_FAULT_COUNTS the calls are
// just counted.
#include "faults.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "sys.h"

namespace plat::faults {
namespace {

enum Kind {
    K_OPEN,
    K_CREATE,
    K_READ,
    K_WRITE,
    K_FTRUNCATE,
    K_FSYNC,
    K_CLOSE,
    K_RENAME,
    K_UNLINK,
    K_STATVFS,
    K_FLOCK,
    K_MALLOC,
    K_LINK,
    K_FLOCK_WAIT,
    K_THREAD,
    K_STAT,
    K_LSTAT,
    K_FSTAT,
    K_TMPFILE,
    K_MKDIR,
    K_SYMLINK
};

enum class Action { fail, short_write, crash, hold };

struct Config {
    int kind = -1;         // the kind that goes wrong, or -1
    uint32_t at = 0;       // its Nth call
    bool onwards = false;  // and every later one
    Action action = Action::fail;
    int error = 0;
    const char* hold_path = nullptr;
    const char* name = nullptr;  // the opens of this name alone are the ones that go wrong
    uint32_t name_calls = 0;     // opens of that name so far (reads of its files, for the kind read)
};

// The descriptors open on files opened by QB_FAULT_NAME (-1: a free slot),
// for the kind read. Workers open and close files too.
constexpr int NAMED_SLOTS = 32;
int g_named_fd[NAMED_SLOTS];

Config g_cfg;
host::SysTable g_real;                // the calls as they were before
uint32_t g_local_counts[KIND_COUNT];  // used when no counts file is given
uint32_t* g_counts = g_local_counts;

int default_errno(int kind) {
    switch (kind) {
    case K_OPEN:
    case K_CREATE: return EACCES;
    case K_WRITE: return ENOSPC;
    case K_FLOCK: return ENOLCK;
    default: return EIO;
    }
}

int errno_by_name(const char* s) {
    static const struct {
        const char* name;
        int value;
    } table[] = {
        {"EIO", EIO},       {"ENOSPC", ENOSPC},         {"EINTR", EINTR},   {"EACCES", EACCES},
        {"EDQUOT", EDQUOT}, {"EFBIG", EFBIG},           {"EINVAL", EINVAL}, {"ENOLCK", ENOLCK},
        {"EROFS", EROFS},   {"EBUSY", EBUSY},           {"ENOENT", ENOENT}, {"EMFILE", EMFILE},
        {"EPERM", EPERM},   {"EOPNOTSUPP", EOPNOTSUPP}, {"EISDIR", EISDIR}, {"EEXIST", EEXIST},
    };
    for (const auto& e : table) {
        if (std::strcmp(s, e.name) == 0) return e.value;
    }
    return std::atoi(s);
}

void pause_briefly() {
    struct timespec ts = {0, 1000000};
    nanosleep(&ts, nullptr);
}

// Creates the file QB_FAULT_HOLD and waits until it is removed.
void hold() {
    int fd = g_real.open(g_cfg.hold_path, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd >= 0) g_real.close(fd);
    struct stat st;
    while (stat(g_cfg.hold_path, &st) == 0) pause_briefly();
}

// Says whether the nth call of those that may go wrong is one that does. A
// crash or a hold is carried out here; the caller fails or shortens the call.
bool goes_wrong(uint32_t n) {
    if (n != g_cfg.at && !(g_cfg.onwards && n > g_cfg.at)) return false;
    switch (g_cfg.action) {
    case Action::crash: raise(SIGKILL); return false;
    case Action::hold: hold(); return false;
    case Action::fail:
    case Action::short_write: return true;
    }
    return false;
}

// Counts a call of kind and says whether it is the one to go wrong (with
// QB_FAULT_NAME, f_open judges the opens of the name itself).
bool strikes(int kind) {
    // Workers open and read files too: the counts are shared by every thread.
    uint32_t n = __atomic_add_fetch(&g_counts[kind], 1, __ATOMIC_RELAXED);
    return kind == g_cfg.kind && !g_cfg.name && goes_wrong(n);
}

// True when path's last part is the name the opens that go wrong are limited to.
bool of_fault_name(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return std::strcmp(slash ? slash + 1 : path, g_cfg.name) == 0;
}

// Sets the slot holding from (-1 for a free one) to to; false when none does.
bool swap_named(int from, int to) {
    for (int& slot : g_named_fd) {
        int expected = from;
        if (__atomic_compare_exchange_n(&slot, &expected, to, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) return true;
    }
    return false;
}

bool is_named(int fd) {
    for (const int& slot : g_named_fd) {
        if (__atomic_load_n(&slot, __ATOMIC_ACQUIRE) == fd) return true;
    }
    return false;
}

// Counts an open of path with these flags and says whether it goes wrong.
bool open_strikes(const char* path, int flags) {
    const int kind = (flags & O_TMPFILE) == O_TMPFILE ? K_TMPFILE : (flags & O_CREAT) ? K_CREATE : K_OPEN;
    bool strike = strikes(kind);
    if (g_cfg.name && kind == g_cfg.kind && of_fault_name(path)) {
        strike = goes_wrong(__atomic_add_fetch(&g_cfg.name_calls, 1, __ATOMIC_RELAXED));
    }
    if (strike) errno = g_cfg.error;
    return strike;
}

// Keeps fd among the descriptors of QB_FAULT_NAME's files when path is one
// of them and the kind is read; returns fd.
int note_named(const char* path, int fd) {
    if (g_cfg.name && g_cfg.kind == K_READ && fd >= 0 && of_fault_name(path)) swap_named(-1, fd);
    return fd;
}

int f_open(const char* path, int flags, mode_t mode) {
    if (open_strikes(path, flags)) return -1;
    return note_named(path, g_real.open(path, flags, mode));
}

int f_openat(int dir, const char* path, int flags, mode_t mode) {
    if (open_strikes(path, flags)) return -1;
    return note_named(path, g_real.openat(dir, path, flags, mode));
}

int f_linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) {
    if (strikes(K_LINK)) {
        errno = g_cfg.error;
        return -1;
    }
    return g_real.linkat(from_dir, from, to_dir, to, flags);
}

int f_renameat(int from_dir, const char* from, int to_dir, const char* to) {
    if (strikes(K_RENAME)) {
        errno = g_cfg.error;
        return -1;
    }
    return g_real.renameat(from_dir, from, to_dir, to);
}

int f_unlinkat(int dir, const char* path, int flags) {
    if (strikes(K_UNLINK)) {
        errno = g_cfg.error;
        return -1;
    }
    return g_real.unlinkat(dir, path, flags);
}

int f_mkdirat(int dir, const char* path, mode_t mode) {
    if (strikes(K_MKDIR)) {
        errno = g_cfg.error;
        return -1;
    }
    return g_real.mkdirat(dir, path, mode);
}

int f_symlinkat(const char* target, int dir, const char* path) {
    if (strikes(K_SYMLINK)) {
        errno = g_cfg.error;
        return -1;
    }
    return g_real.symlinkat(target, dir, path);
}

ssize_t f_pread(int fd, void* buf, size_t n, off_t at) {
    bool strike = strikes(K_READ);
    if (g_cfg.name && g_cfg.kind == K_READ && is_named(fd)) {
        strike = goes_wrong(__atomic_add_fetch(&g_cfg.name_calls, 1, __ATOMIC_RELAXED));
    }
    if (strike) {
        errno = g_cfg.error;
        return -1;
    }
    return g_real.pread(fd, buf, n, at);
}

ssize_t f_pwrite(int fd, const void* buf, size_t n, off_t at) {
    if (strikes(K_WRITE)) {
        if (g_cfg.action == Action::short_write) return g_real.pwrite(fd, buf, n > 1 ? n / 2 : n, at);
        errno = g_cfg.error;
        return -1;
    }
    return g_real.pwrite(fd, buf, n, at);
}

int f_ftruncate(int fd, off_t length) {
    if (strikes(K_FTRUNCATE)) {
        errno = g_cfg.error;
        return -1;
    }
    return g_real.ftruncate(fd, length);
}

int f_fsync(int fd) {
    if (strikes(K_FSYNC)) {
        errno = g_cfg.error;
        return -1;
    }
    return g_real.fsync(fd);
}

// A close that reports an error has still released the descriptor, as on Linux.
int f_close(int fd) {
    if (g_cfg.name && g_cfg.kind == K_READ) swap_named(fd, -1);
    if (strikes(K_CLOSE)) {
        g_real.close(fd);
        errno = g_cfg.error;
        return -1;
    }
    return g_real.close(fd);
}

int f_rename(const char* from, const char* to) {
    if (strikes(K_RENAME)) {
        errno = g_cfg.error;
        return -1;
    }
    return g_real.rename(from, to);
}

int f_unlink(const char* path) {
    if (strikes(K_UNLINK)) {
        errno = g_cfg.error;
        return -1;
    }
    return g_real.unlink(path);
}

int f_statvfs(const char* path, struct statvfs* out) {
    if (strikes(K_STATVFS)) {
        errno = g_cfg.error;
        return -1;
    }
    return g_real.statvfs(path, out);
}

int f_flock(int fd, int op) {
    if (strikes(K_FLOCK)) {
        errno = g_cfg.error;
        return -1;
    }
    // A lock that would wait is tried without waiting first, so that the
    // wait is seen (a test tells from the counts that a run is waiting).
    if (op != LOCK_UN && !(op & LOCK_NB)) {
        if (g_real.flock(fd, op | LOCK_NB) == 0) return 0;
        if (errno == EWOULDBLOCK && strikes(K_FLOCK_WAIT)) {
            errno = g_cfg.error;
            return -1;
        }
    }
    return g_real.flock(fd, op);
}

void* f_malloc(size_t n) {
    if (strikes(K_MALLOC)) return nullptr;
    return g_real.malloc(n);
}

int f_link(const char* from, const char* to) {
    if (strikes(K_LINK)) {
        errno = g_cfg.error;
        return -1;
    }
    return g_real.link(from, to);
}

int f_thread_start(pthread_t* out, void* (*body)(void*), void* arg) {
    if (strikes(K_THREAD)) return EAGAIN;
    return g_real.thread_start(out, body, arg);
}

int f_stat(const char* path, struct stat* out) {
    if (strikes(K_STAT)) {
        errno = g_cfg.error;
        return -1;
    }
    return g_real.stat(path, out);
}

int f_lstat(const char* path, struct stat* out) {
    if (strikes(K_LSTAT)) {
        errno = g_cfg.error;
        return -1;
    }
    return g_real.lstat(path, out);
}

int f_fstat(int fd, struct stat* out) {
    if (strikes(K_FSTAT)) {
        errno = g_cfg.error;
        return -1;
    }
    return g_real.fstat(fd, out);
}

void map_counts(const char* path) {
    int fd = ::open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return;
    const size_t bytes = sizeof g_local_counts;
    if (::ftruncate(fd, static_cast<off_t>(bytes)) == 0) {
        void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (p != MAP_FAILED) g_counts = static_cast<uint32_t*>(p);
    }
    ::close(fd);
}

bool install() {
    for (int& slot : g_named_fd) slot = -1;
    if (const char* counts = std::getenv("QB_FAULT_COUNTS")) map_counts(counts);
    if (const char* kind = std::getenv("QB_FAULT_KIND")) {
        g_cfg.kind = kind_index(kind);
        const char* at = std::getenv("QB_FAULT_AT");
        if (at) {
            char* end = nullptr;
            g_cfg.at = static_cast<uint32_t>(std::strtoul(at, &end, 10));
            g_cfg.onwards = end && *end == '+';
        }
        g_cfg.error = default_errno(g_cfg.kind);
        g_cfg.name = std::getenv("QB_FAULT_NAME");
        if (const char* e = std::getenv("QB_FAULT_ERRNO")) {
            if (std::strcmp(e, "short") == 0) {
                g_cfg.action = Action::short_write;
            } else if (std::strcmp(e, "crash") == 0) {
                g_cfg.action = Action::crash;
            } else if (std::strcmp(e, "hold") == 0) {
                g_cfg.action = Action::hold;
                g_cfg.hold_path = std::getenv("QB_FAULT_HOLD");
                if (!g_cfg.hold_path) g_cfg.kind = -1;
            } else {
                g_cfg.error = errno_by_name(e);
            }
        }
    }
    host::SysTable& t = host::sys();
    g_real = t;
    t = host::SysTable{f_open,    f_pread,  f_pwrite, f_ftruncate, f_fsync,    f_close,        f_rename,   f_unlink,
                       f_statvfs, f_flock,  f_malloc, g_real.free, f_link,     f_thread_start, f_stat,     f_lstat,
                       f_fstat,   f_openat, f_linkat, f_renameat,  f_unlinkat, f_mkdirat,      f_symlinkat,
                       g_real.write_out};
    return true;
}

const bool g_installed = install();

}  // namespace
}  // namespace plat::faults
