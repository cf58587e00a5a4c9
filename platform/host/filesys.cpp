// Host backend of the file system services.
#include "platform/filesys.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "platform/interrupt.h"
#include "platform/tree.h"

#include "../flat/plain_new.h"

#include "open_at.h"
#include "path.h"
#include "signals.h"
#include "sys.h"

namespace plat {

struct FileLock {
    int fd;       // the locked file, or the directory whose lock is kept
    FileKey key;  // the locked file's; empty for a directory's lock
};

namespace {

int open_for_lock(const host::HostPath& path, int flags) {
    return host::retry_on_eintr([&] { return host::sys().open(path.c_str(), flags | O_CLOEXEC, 0); });
}

bool lock_fd(int fd, int op) {
    return host::retry_on_eintr([&] { return host::sys().flock(fd, op); }) == 0;
}

// lock_fd, first without waiting, so that *waited tells whether another run
// held the lock.
bool lock_fd_telling(int fd, int op, bool* waited) {
    if (lock_fd(fd, op | LOCK_NB)) return true;
    if (errno != EWOULDBLOCK) return false;
    *waited = true;
    return lock_fd(fd, op);
}

// True when the name leads to the open file fd, whose key *key then is.
bool leads_to(const host::HostPath& path, int fd, FileKey* key) {
    struct stat by_name;
    struct stat open_file;
    if (host::stat_path(path.c_str(), &by_name) != 0 || host::stat_fd(fd, &open_file) != 0 ||
        by_name.st_dev != open_file.st_dev || by_name.st_ino != open_file.st_ino) {
        return false;
    }
    host::key_of(open_file, key);
    return true;
}

// Why flock(2) refused, by its errno: the kernel's lock table takes memory.
FileError lock_error(int e) { return e == ENOMEM || e == ENOLCK ? FileError::no_memory : FileError::locked; }

FileLock* held(int fd, const FileKey& key = FileKey{}) {
    FileLock* l = common::make_plain<FileLock>(fd, key);
    if (!l) host::sys().close(fd);
    return l;
}

}  // namespace

bool fs_status(const char* path, FileStatus* st) {
    struct stat s;
    if (!host::stat_existing(path, &s)) {
        *st = FileStatus{};
        return false;
    }
    st->exists = true;
    st->is_directory = S_ISDIR(s.st_mode);
    st->is_other = !S_ISDIR(s.st_mode) && !S_ISREG(s.st_mode);
    st->read_only = (s.st_mode & 0222) == 0;
    st->size_bytes = static_cast<uint64_t>(s.st_size);
    return true;
}

bool fs_entry_exists(const char* path) {
    struct stat s;
    return host::lstat_existing(path, &s);
}

bool fs_is_device_name(const char*) { return false; }

const char* fs_name_refused(const char*) { return nullptr; }

bool fs_fold_case(const char*, char*, size_t) { return false; }

bool fs_remove(const char* path) {
    host::HostPath p = host::resolve_existing(path);
    // Untracked (interrupt.h) in one step with the removal.
    host::StopsDeferred deferred;
    bool removed = host::retry_on_eintr([&] { return host::sys().unlink(p.c_str()); }) == 0;
    interrupt_untrack(path);
    host::note_changed(p);
    return removed;
}

namespace {

// rename(2) of from to to, the file to rename taken under its name as spelt
// first and resolved only when that finds nothing, as an open for reading
// takes it. With `untrack`, from is untracked (interrupt.h) in one step with
// the rename.
bool rename_entry(const char* from, const char* to, bool untrack) {
    host::HostPath f = host::converted(from);
    host::HostPath t = host::resolve_for_create(to);
    auto attempt = [&] {
        if (untrack) return host::rename_tracked(from, f.c_str(), t.c_str());
        return host::retry_on_eintr([&] { return host::sys().rename(f.c_str(), t.c_str()); });
    };
    int r = attempt();
    if (r != 0 && errno == ENOENT) {
        host::HostPath resolved = host::resolve_existing(from);
        if (resolved == f) return false;
        f = resolved;
        r = attempt();
    }
    if (r != 0) return false;
    host::note_renamed(f, t);
    return true;
}

}  // namespace

bool fs_rename(const char* from, const char* to) { return rename_entry(from, to, false); }

bool fs_replace(const char* from, const char* to) {
    // rename(2) replaces the file of the new name in one step.
    return rename_entry(from, to, true);
}

bool fs_key(const char* path, FileKey* key) {
    struct stat st;
    if (!host::stat_existing(path, &st)) return false;
    host::key_of(st, key);
    return true;
}

bool fs_keep_as(const char* path, const char* backup) {
    host::HostPath p = host::resolve_existing(path);
    host::HostPath b = host::resolve_for_create(backup);
    host::note_changed(b);
    if (host::retry_on_eintr([&] { return host::sys().unlink(b.c_str()); }) != 0 && errno != ENOENT) return false;
    return host::retry_on_eintr([&] { return host::sys().link(p.c_str(), b.c_str()); }) == 0;
}

LinkTarget fs_link_target(const char* path, char* out, uint16_t cap) {
    host::HostPath p = host::resolve_existing(path);
    struct stat st;
    if (host::lstat_path(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return LinkTarget::none;
    // As many links as the system follows in one lookup.
    for (int hops = 0; hops < 40; ++hops) {
        char target[PATH_MAX];
        ssize_t n = readlink(p.c_str(), target, sizeof target - 1);
        if (n <= 0) return LinkTarget::none;
        target[n] = '\0';
        if (target[0] == '/' || !std::strchr(p.c_str(), '/')) {
            p = host::HostPath(target);
        } else {
            p.cut(static_cast<size_t>(host::last_part(p) - p.c_str()));
            p.append(target);
        }
        if (host::lstat_path(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            if (p.size() >= cap) return LinkTarget::too_long;
            std::memcpy(out, p.c_str(), p.size() + 1);
            return LinkTarget::found;
        }
    }
    return LinkTarget::none;
}

FileError fs_lock(const char* path, LockKind kind, FileLock** lock, bool* waited) {
    *lock = nullptr;
    bool ignored = false;
    if (!waited) waited = &ignored;
    *waited = false;
    const bool exclusive = kind == LockKind::exclusive;
    int dir_fd = -1;
    if (exclusive) {
        dir_fd = open_for_lock(host::directory_of(host::resolve_for_create(path)), O_RDONLY | O_DIRECTORY);
        // Where there is no such directory there is no file to keep others
        // off, nor one to be made: the caller's own open reports it.
        if (dir_fd < 0) return errno == ENOENT || errno == ENOTDIR ? FileError::none : host::error_from_errno(errno);
        if (!lock_fd_telling(dir_fd, LOCK_EX, waited)) {
            FileError e = lock_error(errno);
            host::sys().close(dir_fd);
            return e;
        }
    }
    for (;;) {
        host::HostPath p = host::resolve_existing(path);
        // Not blocking: a name that leads to a pipe must not stop the run here.
        int fd = open_for_lock(p, O_RDONLY | O_NONBLOCK);
        if (fd < 0) {
            if (!exclusive) return FileError::none;
            *lock = held(dir_fd);
            return *lock ? FileError::none : FileError::no_memory;
        }
        if (!lock_fd_telling(fd, exclusive ? LOCK_EX : LOCK_SH, waited)) {
            FileError e = lock_error(errno);
            host::sys().close(fd);
            if (dir_fd >= 0) host::sys().close(dir_fd);
            return e;
        }
        FileKey key;
        if (leads_to(p, fd, &key)) {
            if (dir_fd >= 0) host::sys().close(dir_fd);
            *lock = held(fd, key);
            return *lock ? FileError::none : FileError::no_memory;
        }
        host::sys().close(fd);
    }
}

bool fs_lock_is_on(const FileLock* lock, const File* f) {
    FileKey key;
    return lock && file_key(f, &key) && same_key(lock->key, key);
}

void fs_unlock(FileLock* lock) {
    if (!lock) return;
    host::sys().close(lock->fd);
    common::free_plain(lock);
}

bool fs_free_bytes(const char* dir, uint64_t* free_bytes) {
    host::HostPath d = (dir && *dir) ? host::resolve_existing(dir) : host::HostPath(".");
    struct statvfs v;
    if (host::sys().statvfs(d.c_str(), &v) != 0) return false;
    *free_bytes = static_cast<uint64_t>(v.f_bavail) * static_cast<uint64_t>(v.f_frsize);
    return true;
}

void fs_look_again() { host::forget_listing(); }

bool fs_make_directory(const char* path) {
    host::HostPath p = host::resolve_for_create(path);
    host::note_changed(p);
    return ::mkdir(p.c_str(), 0777) == 0;
}

struct DirScan {
    DIR* dir = nullptr;
};

namespace {

DirScan* scan_of(int fd) {
    if (fd < 0) return nullptr;
    DIR* h = ::fdopendir(fd);
    if (!h) {
        host::sys().close(fd);
        return nullptr;
    }
    DirScan* scan = common::make_plain<DirScan>(h);
    if (!scan) ::closedir(h);
    return scan;
}

// The entry name of the scan's folder, looked at itself (a link is a link),
// into *item. False when its status cannot be had: *item then names it, of
// kind other.
bool item_of(DirScan* scan, const char* name, DirItem* item) {
    *item = DirItem{};
    std::memcpy(item->name, name, strnlen(name, sizeof item->name - 1));
    struct stat st;
    if (::fstatat(::dirfd(scan->dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        item->kind = EntryKind::other;
        return false;
    }
    host::key_of(st, &item->key);
    item->mode = static_cast<uint16_t>(st.st_mode & 07777);
    item->mtime_s = static_cast<int64_t>(st.st_mtim.tv_sec);
    item->mtime_ns = static_cast<uint32_t>(st.st_mtim.tv_nsec);
    if (S_ISREG(st.st_mode)) {
        item->kind = EntryKind::file;
        item->size_bytes = static_cast<uint64_t>(st.st_size);
    } else if (S_ISDIR(st.st_mode)) {
        item->kind = EntryKind::directory;
    } else if (S_ISLNK(st.st_mode)) {
        item->kind = EntryKind::link;
    }
    return true;
}

}  // namespace

DirScan* fs_open_scan(const char* dir) {
    host::HostPath d = (dir && *dir) ? host::resolve_existing(dir) : host::HostPath(".");
    return scan_of(host::retry_on_eintr([&] { return ::open(d.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
}

DirScan* fs_open_subscan(DirScan* scan, const char* name) {
    return scan_of(host::retry_on_eintr(
        [&] { return ::openat(::dirfd(scan->dir), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); }));
}

bool fs_next_entry(DirScan* scan, DirItem* item, bool* failed) {
    *failed = false;
    for (;;) {
        errno = 0;
        struct dirent* e = ::readdir(scan->dir);
        if (!e) {
            *failed = errno != 0;
            return false;
        }
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        item_of(scan, e->d_name, item);
        return true;
    }
}

bool fs_scan_entry(DirScan* scan, const char* name, DirItem* item) {
    if (std::strchr(name, '/') || strnlen(name, sizeof item->name) == sizeof item->name) return false;
    return item_of(scan, name, item);
}

LinkTarget fs_scan_link(DirScan* scan, const char* name, char* out, uint16_t cap) {
    ssize_t n = ::readlinkat(::dirfd(scan->dir), name, out, cap);
    if (n < 0) return LinkTarget::none;
    if (static_cast<size_t>(n) >= cap) return LinkTarget::too_long;
    out[n] = '\0';
    return LinkTarget::found;
}

namespace {

// fs_open_scanned of the entry name in the folder open as dir, which must be
// the regular file whose key is key.
File* open_scanned_at(int dir, const char* name, const FileKey& key, FileError* err) {
    // Not blocking, as no open waits for a pipe (files.cpp); made an
    // ordinary descriptor again once it is known to be a regular file.
    int fd = host::retry_on_eintr(
        [&] { return host::sys().openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0); });
    if (fd < 0) {
        *err = errno == ELOOP ? FileError::changed : host::error_from_errno(errno);
        return nullptr;
    }
    struct stat st;
    FileKey now;
    if (host::stat_fd(fd, &st) == 0) host::key_of(st, &now);
    *err = now.length == 0                               ? FileError::io
           : !S_ISREG(st.st_mode) || !same_key(now, key) ? FileError::changed
           : ::fcntl(fd, F_SETFL, 0) != 0                ? FileError::io
                                                         : FileError::none;
    if (*err != FileError::none) {
        host::sys().close(fd);
        return nullptr;
    }
    File* f = host::file_over(fd, &st, false);
    if (!f) *err = FileError::io;
    return f;
}

}  // namespace

File* fs_open_scanned(DirScan* scan, const DirItem& item, FileError* err) {
    FileError ignored;
    return open_scanned_at(::dirfd(scan->dir), item.name, item.key, err ? err : &ignored);
}

File* fs_open_walked(const char* path, uint32_t top, const FileKey& key, FileError* err) {
    FileError ignored;
    if (!err) err = &ignored;
    host::HostPath p = host::converted(path);
    if (top > p.size()) {
        *err = FileError::not_found;
        return nullptr;
    }
    // The top as spelt; a top of "" is the current folder.
    host::HostPath first = p;
    first.cut(top);
    int dir = host::retry_on_eintr([&] {
        return host::sys().open(first.empty() ? "." : first.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    });
    char* part = p.text + top;
    for (;;) {
        while (*part == '/') ++part;
        char* slash = std::strchr(part, '/');
        if (dir < 0 || !slash) break;
        *slash = '\0';
        int sub = host::retry_on_eintr(
            [&] { return host::sys().openat(dir, part, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0); });
        // A folder on the way that is a link by now, or no folder, is not the walk's.
        if (sub < 0 && (errno == ELOOP || errno == ENOTDIR)) *err = FileError::changed;
        host::sys().close(dir);
        dir = sub;
        part = slash + 1;
    }
    if (dir < 0) {
        if (*err != FileError::changed) *err = host::error_from_errno(errno);
        return nullptr;
    }
    File* f = open_scanned_at(dir, part, key, err);
    host::sys().close(dir);
    return f;
}

void fs_close_scan(DirScan* scan) {
    if (!scan) return;
    ::closedir(scan->dir);
    common::free_plain(scan);
}

}  // namespace plat
