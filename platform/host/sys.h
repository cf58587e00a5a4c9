// The system calls of the host backend, reached through one table so that a
// test build can replace an entry (for instance to make the Nth write fail).
// Each entry has the POSIX contract of the call it names.
#pragma once

#include <pthread.h>
#include <sys/types.h>

#include <cerrno>
#include <cstddef>

struct stat;
struct statvfs;

namespace plat::host {

struct SysTable {
    int (*open)(const char* path, int flags, mode_t mode);
    ssize_t (*pread)(int fd, void* buf, size_t n, off_t at);
    ssize_t (*pwrite)(int fd, const void* buf, size_t n, off_t at);
    int (*ftruncate)(int fd, off_t length);
    int (*fsync)(int fd);
    int (*close)(int fd);
    int (*rename)(const char* from, const char* to);
    int (*unlink)(const char* path);
    int (*statvfs)(const char* path, struct statvfs* out);
    int (*flock)(int fd, int op);
    void* (*malloc)(size_t n);
    void (*free)(void* p);
    int (*link)(const char* from, const char* to);
    // pthread_create with default attributes: 0 or an error number.
    int (*thread_start)(pthread_t* out, void* (*body)(void*), void* arg);
    int (*stat)(const char* path, struct stat* out);
    int (*lstat)(const char* path, struct stat* out);
    int (*fstat)(int fd, struct stat* out);
    // The calls relative to a directory descriptor (tree.h).
    int (*openat)(int dir, const char* path, int flags, mode_t mode);
    int (*linkat)(int from_dir, const char* from, int to_dir, const char* to, int flags);
    int (*renameat)(int from_dir, const char* from, int to_dir, const char* to);
    int (*unlinkat)(int dir, const char* path, int flags);
    int (*mkdirat)(int dir, const char* path, mode_t mode);
    int (*symlinkat)(const char* target, int dir, const char* path);
    // sync_file_range with SYNC_FILE_RANGE_WRITE: starts writing the range
    // out and returns without waiting for it.
    int (*write_out)(int fd, off_t from, off_t n);
};

// The table in use. Starts with the real calls.
SysTable& sys();

// Makes the call again for as long as it fails with EINTR (a signal came
// before it could do anything), and returns its last result. For the calls
// that fail with -1 and errno.
template <typename Call>
auto retry_on_eintr(Call call) {
    auto r = call();
    while (r == -1 && errno == EINTR) r = call();
    return r;
}

// The status calls through the table, each made again after EINTR: 0 or -1
// with errno.
inline int stat_path(const char* path, struct stat* out) {
    return retry_on_eintr([&] { return sys().stat(path, out); });
}
inline int lstat_path(const char* path, struct stat* out) {
    return retry_on_eintr([&] { return sys().lstat(path, out); });
}
inline int stat_fd(int fd, struct stat* out) {
    return retry_on_eintr([&] { return sys().fstat(fd, out); });
}

}  // namespace plat::host
