#include "sys.h"

#include "signals.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace plat::host {
namespace {

int real_open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int real_statvfs(const char* path, struct statvfs* out) { return ::statvfs(path, out); }
int real_stat(const char* path, struct stat* out) { return ::stat(path, out); }
int real_lstat(const char* path, struct stat* out) { return ::lstat(path, out); }
int real_fstat(int fd, struct stat* out) { return ::fstat(fd, out); }
int real_openat(int dir, const char* path, int flags, mode_t mode) { return ::openat(dir, path, flags, mode); }
int real_mkdirat(int dir, const char* path, mode_t mode) { return ::mkdirat(dir, path, mode); }
int real_write_out(int fd, off_t from, off_t n) { return ::sync_file_range(fd, from, n, SYNC_FILE_RANGE_WRITE); }
// The new thread inherits the held stop signals and keeps them held, so
// that only the main thread takes them (interrupt.cpp).
int real_thread_start(pthread_t* out, void* (*body)(void*), void* arg) {
    SignalsHeld held;
    return pthread_create(out, nullptr, body, arg);
}

}  // namespace

SysTable& sys() {
    static SysTable table = {
        real_open,    ::pread,     ::pwrite,    ::ftruncate, ::fsync,    ::close,           ::rename,    ::unlink,
        real_statvfs, ::flock,     std::malloc, std::free,   ::link,     real_thread_start, real_stat,   real_lstat,
        real_fstat,   real_openat, ::linkat,    ::renameat,  ::unlinkat, real_mkdirat,      ::symlinkat,
        real_write_out,
    };
    return table;
}

}  // namespace plat::host
