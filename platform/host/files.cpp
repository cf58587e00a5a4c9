// Host backend of the file layer: POSIX descriptors under a buffer of our
// own, every call retried on EINTR, every short or failed write reported.
#include "platform/files.h"

#include "platform/filesys.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <optional>
#include <utility>

#include "../flat/plain_new.h"
#include "file_record.h"
#include "open_at.h"
#include "path.h"
#include "signals.h"
#include "sys.h"

namespace plat {

FileError host::error_from_errno(int e) {
    switch (e) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG: return FileError::not_found;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case ETXTBSY: return FileError::access;
    case ELOOP: return FileError::is_link;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return FileError::no_space;
    case EWOULDBLOCK: return FileError::locked;
    case ENXIO: return FileError::not_regular;  // a pipe with no reader, opened for writing without waiting
    case EEXIST: return FileError::exists;
    case ENOMEM: return FileError::no_memory;
    default: return FileError::io;
    }
}

namespace {

using common::mark_failed;
using host::error_from_errno;

// Removes a file an open made and then refused.
void remove_made(const host::HostPath& host_path) {
    host::sys().unlink(host_path.c_str());
    host::note_changed(host_path);
}

// Writes all n bytes at pos. A write that takes fewer bytes than asked is
// followed up; one that takes none, or fails, is a failure.
bool write_all_at(File* f, uint64_t pos, const unsigned char* p, size_t n) {
    while (n > 0) {
        ssize_t w = host::retry_on_eintr([&] { return host::sys().pwrite(f->handle, p, n, static_cast<off_t>(pos)); });
        if (w <= 0) {
            mark_failed(f, w < 0 ? error_from_errno(errno) : FileError::no_space);
            return false;
        }
        pos += static_cast<uint64_t>(w);
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// How much more a durable file has written before it is handed to the disk:
// the disk then writes it while the run goes on, where the sync at the end
// would otherwise wait for every byte, and the calls stay a few per run.
constexpr uint64_t WRITE_OUT_BYTES = 256u << 10;

// Hands what a durable file has written before end to the disk, once another
// WRITE_OUT_BYTES are there. Only a start: whether it went well is the sync's
// to tell.
void write_out_ahead(File* f, uint64_t end) {
    if (!f->durable || end < f->written_out + WRITE_OUT_BYTES) return;
    host::sys().write_out(f->handle, static_cast<off_t>(f->written_out), static_cast<off_t>(end - f->written_out));
    f->written_out = end;
}

// Reads up to n bytes at pos; returns the count, or -1 on an error.
ssize_t read_at(File* f, uint64_t pos, unsigned char* p, size_t n) {
    size_t got = 0;
    while (got < n) {
        ssize_t r = host::retry_on_eintr(
            [&] { return host::sys().pread(f->handle, p + got, n - got, static_cast<off_t>(pos + got)); });
        if (r < 0) {
            f->err = error_from_errno(errno);
            return -1;
        }
        got += static_cast<size_t>(r);
        // Every open file is a regular one (file_open), which gives fewer
        // bytes than asked only at its end.
        if (got < n) break;
    }
    return static_cast<ssize_t>(got);
}

// The times of the file st describes, in nanoseconds.
common::Version version_of(const struct stat& st) {
    auto ns = [](const struct timespec& t) {
        return static_cast<uint64_t>(t.tv_sec) * 1000000000u + static_cast<uint64_t>(t.tv_nsec);
    };
    return common::Version{ns(st.st_mtim), ns(st.st_ctim)};
}

}  // namespace

// The positioned calls under the shared buffer (flat/flat_file.h).
int32_t HostCalls::read_at(File* f, uint64_t pos, unsigned char* p, uint32_t n) {
    return static_cast<int32_t>(plat::read_at(f, pos, p, n));
}

bool HostCalls::write_at(File* f, uint64_t pos, const unsigned char* p, uint32_t n) {
    if (!write_all_at(f, pos, p, n)) return false;
    write_out_ahead(f, pos + n);
    return true;
}

bool HostCalls::system_length(File* f, uint64_t* out) {
    struct stat st;
    if (host::stat_fd(f->handle, &st) != 0) {
        mark_failed(f, error_from_errno(errno));
        return false;
    }
    *out = static_cast<uint64_t>(st.st_size);
    return true;
}

bool HostCalls::version(File* f, uint64_t* length, common::Version* times) {
    struct stat st;
    if (host::stat_fd(f->handle, &st) != 0) return false;
    *length = static_cast<uint64_t>(st.st_size);
    *times = version_of(st);
    return true;
}

bool HostCalls::close(File* f) {
    // After EINTR the descriptor is gone on Linux.
    return host::sys().close(f->handle) == 0 || errno == EINTR;
}

bool HostCalls::set_length(File* f, uint32_t length) {
    int r = host::retry_on_eintr([&] { return host::sys().ftruncate(f->handle, static_cast<off_t>(length)); });
    if (r != 0) mark_failed(f, error_from_errno(errno));
    return r == 0;
}

bool HostCalls::sync(File* f) {
    int r = host::retry_on_eintr([&] { return host::sys().fsync(f->handle); });
    if (r != 0) mark_failed(f, error_from_errno(errno));
    return r == 0;
}

bool HostCalls::rename_open(const char* from, const char* to) {
    host::HostPath src = host::resolve_existing(from);
    host::HostPath dst = host::resolve_for_create(to);
    if (host::rename_tracked(from, src.c_str(), dst.c_str()) != 0) return false;
    host::note_changed(src);
    host::note_changed(dst);
    // The rename made durable too: the directory synced.
    host::HostPath dir = host::directory_of(dst);
    int dfd = host::sys().open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (dfd >= 0) {
        host::retry_on_eintr([&] { return host::sys().fsync(dfd); });
        host::sys().close(dfd);
    }
    return true;
}

namespace {

// What an open asks of the system, told by its mode and flags alone.
struct OpenPlan {
    OpenMode mode;
    uint8_t flags;
    int oflags;           // for open(2)
    bool creating;        // the open may make the file
    bool truncate_later;  // an existing file is cut only once every check has passed
    // A file made exclusively, with no lock to wait for, is a new empty
    // regular file of one name: there is nothing to ask of it.
    bool known_new;
};

OpenPlan plan_open(OpenMode mode, uint8_t flags) {
    OpenPlan p{mode, flags, 0, false, false, false};
    switch (mode) {
    case OpenMode::read: p.oflags = O_RDONLY; break;
    case OpenMode::update: p.oflags = O_RDWR; break;
    case OpenMode::create: p.oflags = O_WRONLY | O_CREAT; break;
    case OpenMode::create_update: p.oflags = O_RDWR | O_CREAT; break;
    case OpenMode::create_new: p.oflags = O_WRONLY | O_CREAT | O_EXCL; break;
    }
    p.creating = mode == OpenMode::create || mode == OpenMode::create_update || mode == OpenMode::create_new;
    // A refused open leaves a file as it was: it is cut (with a lock, once
    // the lock is held; one that must not be a link, once it is known to be
    // none) only at the end.
    p.truncate_later = p.creating && mode != OpenMode::create_new;
    p.known_new = mode == OpenMode::create_new && !(flags & open_lock);
    if (flags & open_no_follow) p.oflags |= O_NOFOLLOW;
    p.oflags |= O_CLOEXEC;
    // Any other open must not wait for a pipe's other end or a device: it
    // is made without waiting, refused unless it is a regular file, and the
    // descriptor made an ordinary one again after that.
    if (!p.known_new) p.oflags |= O_NONBLOCK;
    return p;
}

// An existing file is opened under its name as spelt first, and resolved
// only when that finds nothing (open_descriptor); a new one is made under
// its name as spelt, which the exclusive creation refuses when it is taken.
host::HostPath host_path_for(const char* path, const OpenPlan& p) {
    if (p.mode == OpenMode::create_new) return host::resolve_for_new(path);
    return p.creating ? host::resolve_for_create(path) : host::converted(path);
}

// An open under way: the clean-up of every refusal. Unless its descriptor is
// taken (take), the guard closes it when it goes, and removes the file when
// it is the open's own to remove.
struct Opening {
    // The stop signals of a tracked open are deferred from the call that
    // may make the file to its tracking (none while a lock is waited for on
    // a file that was there already). Declared first, so that a stop that
    // came meanwhile is acted on only after the clean-up below.
    std::optional<host::StopsDeferred> deferred;
    host::HostPath host_path;
    int fd = -1;
    bool ours = false;  // this open made the file, or holds it locked to cut it

    explicit Opening(const host::HostPath& p) : host_path(p) {}
    ~Opening() {
        if (fd < 0) return;
        host::sys().close(fd);
        if (ours) remove_made(host_path);
    }
    Opening(const Opening&) = delete;
    Opening& operator=(const Opening&) = delete;

    // Hands the descriptor on: the open succeeded.
    int take() {
        int taken = fd;
        fd = -1;
        return taken;
    }

    // Closes the descriptor of a file that is not the open's to remove.
    void drop() {
        host::sys().close(fd);
        fd = -1;
        ours = false;
    }
};

int open_fd(const host::HostPath& host_path, int oflags) {
    return host::retry_on_eintr([&] { return host::sys().open(host_path.c_str(), oflags, 0666); });
}

// Opens the file. With a lock, an exclusive creation tried first tells
// whether this open makes the file; an existing file not found under its
// name as spelt is opened under its name resolved (unless open_as_spelt).
FileError open_descriptor(Opening* o, const OpenPlan& p, const char* path) {
    if (p.creating && (p.flags & open_lock)) {
        o->fd = open_fd(o->host_path, p.oflags | O_EXCL);
        o->ours = o->fd >= 0;
        if (o->fd < 0 && errno != EEXIST) return error_from_errno(errno);
    }
    if (o->fd < 0) o->fd = open_fd(o->host_path, p.oflags);
    if (o->fd < 0 && !p.creating && errno == ENOENT && !(p.flags & open_as_spelt)) {
        host::HostPath resolved = host::resolve_existing(path);
        if (resolved != o->host_path) {
            o->host_path = resolved;
            o->fd = open_fd(o->host_path, p.oflags);
        }
    }
    return o->fd < 0 ? error_from_errno(errno) : FileError::none;
}

// Checks the file open on fd, whose status it puts in *st: a regular file,
// not read-only when it is to be written, and of one name when it must not
// have another.
FileError check_opened(int fd, const OpenPlan& p, struct stat* st) {
    if (host::stat_fd(fd, st) != 0) return FileError::access;
    if (!S_ISREG(st->st_mode)) return S_ISDIR(st->st_mode) ? FileError::access : FileError::not_regular;
    // A file without any write permission is what DOS calls read-only: it
    // is refused for writing even to root.
    if (p.mode != OpenMode::read && (st->st_mode & 0222) == 0) return FileError::access;
    // A second name is a hard link: writing would change the file of the
    // other name too. Refused before any lock is waited for, so that a name
    // of a file this run holds itself never makes it wait for itself.
    if ((p.flags & open_no_follow) && p.mode != OpenMode::read && st->st_nlink > 1) return FileError::other_name;
    return FileError::none;
}

// Waits for any other run that holds the file (status *st), then tells in
// *named whether the name still leads to it: the other run may have renamed
// it into place as its archive meanwhile, and that must never be cut. When
// it does, st->st_size becomes its length under the lock, which the other
// run may have changed.
FileError lock_named(const Opening& o, struct stat* st, bool* named) {
    if (host::retry_on_eintr([&] { return host::sys().flock(o.fd, LOCK_EX); }) != 0) return error_from_errno(errno);
    struct stat now;
    *named = host::lstat_path(o.host_path.c_str(), &now) == 0 && now.st_dev == st->st_dev && now.st_ino == st->st_ino;
    if (*named) st->st_size = now.st_size;
    return FileError::none;
}

// Opens and checks the file (its status in *st) and, with a lock, takes the
// lock, until the lock is held on the file that the name leads to.
FileError open_checked(Opening* o, const OpenPlan& p, const char* path, struct stat* st) {
    const bool track = (p.flags & open_track) != 0;
    const bool lock = (p.flags & open_lock) != 0;
    for (;;) {
        o->deferred.reset();
        if (track && p.creating) o->deferred.emplace();
        FileError e = open_descriptor(o, p, path);
        if (e != FileError::none || p.known_new) return e;
        if (!o->ours && lock) o->deferred.reset();
        e = check_opened(o->fd, p, st);
        if (e != FileError::none || !lock) return e;
        bool named = false;
        e = lock_named(*o, st, &named);
        if (e != FileError::none || named) return e;
        o->drop();
    }
}

// The steps after the checks: a file to track that was there already has its
// stop signals deferred from here on; it is cut when the mode says so and it
// is not empty (status st), and made an ordinary descriptor again.
FileError finish_open(Opening* o, const OpenPlan& p, const struct stat& st) {
    if ((p.flags & open_track) && !o->deferred) o->deferred.emplace();
    if (p.truncate_later) {
        // With the lock held the name leads to this file: it is ours to remove.
        if (p.flags & open_lock) o->ours = true;
        // An empty file is not cut: that would change nothing but have ext4
        // write its data out at the close (its guard for a file rewritten
        // without a sync), a cost on every new scratch file and archive.
        if (st.st_size != 0 && host::retry_on_eintr([&] { return host::sys().ftruncate(o->fd, 0); }) != 0) {
            return error_from_errno(errno);
        }
    }
    // The open set no status flag but O_NONBLOCK: clearing them all clears it.
    if (!p.known_new && ::fcntl(o->fd, F_SETFL, 0) != 0) return FileError::io;
    return FileError::none;
}

}  // namespace

File* file_open(const char* path, OpenMode mode, uint8_t flags, FileError* err) {
    const OpenPlan p = plan_open(mode, flags);
    Opening o(host_path_for(path, p));
    struct stat st = {};
    FileError e = open_checked(&o, p, path, &st);
    if (e == FileError::none) e = finish_open(&o, p, st);
    File* f = e == FileError::none ? common::make_plain<File>() : nullptr;
    if (e == FileError::none && !f) e = FileError::no_memory;
    if (err) *err = e;
    if (!f) return nullptr;
    if (p.creating) host::note_created(o.host_path, p.known_new);
    // The last step: a file tracked is never removed by the guard.
    if (flags & open_track) host::track_resolved(path, o.host_path.c_str());
    f->handle = o.take();
    f->opened_length = static_cast<uint64_t>(st.st_size);
    f->version = version_of(st);
    if (!p.known_new) host::key_of(st, &f->key);
    f->can_read = mode != OpenMode::create && mode != OpenMode::create_new;
    f->can_write = mode != OpenMode::read;
    f->durable = f->can_write && (flags & open_durable);
    return f;
}

bool fs_spelling(const char* path, char* out, uint32_t cap, FileKey* folder) {
    host::HostPath spelt = host::spelt_on_disk(path, folder);
    if (spelt.size() >= cap) return false;
    std::memcpy(out, spelt.c_str(), spelt.size() + 1);
    return true;
}

File* file_open_found(const char* spelt, const FileKey& folder, uint8_t flags, FileError* err) {
    if (folder.length == 0) return file_open(spelt, OpenMode::read, flags, err);
    FileError ignored;
    if (!err) err = &ignored;
    const host::HostPath path = host::converted(spelt);
    const host::HostPath dir = host::directory_of(path);
    int dir_fd = host::retry_on_eintr(
        [&] { return host::sys().open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0); });
    if (dir_fd < 0) {
        *err = error_from_errno(errno);
        return nullptr;
    }
    struct stat st;
    FileKey now;
    if (host::stat_fd(dir_fd, &st) == 0) host::key_of(st, &now);
    const OpenPlan p = plan_open(OpenMode::read, flags);
    int fd = -1;
    if (!same_key(now, folder)) {
        *err = FileError::changed;
    } else {
        fd = host::retry_on_eintr([&] { return host::sys().openat(dir_fd, host::last_part(path), p.oflags, 0); });
        *err = fd < 0 ? error_from_errno(errno) : check_opened(fd, p, &st);
        // The open set no status flag but O_NONBLOCK: clearing them all clears it.
        if (*err == FileError::none && ::fcntl(fd, F_SETFL, 0) != 0) *err = FileError::io;
    }
    host::sys().close(dir_fd);
    if (*err != FileError::none) {
        if (fd >= 0) host::sys().close(fd);
        return nullptr;
    }
    File* f = host::file_over(fd, &st, false);
    if (!f) *err = FileError::no_memory;
    return f;
}

uint32_t file_length_limit() {
    struct rlimit l;
    if (::getrlimit(RLIMIT_FSIZE, &l) != 0 || l.rlim_cur == RLIM_INFINITY || l.rlim_cur > 0xFFFFFFFFu) {
        return 0xFFFFFFFFu;
    }
    return static_cast<uint32_t>(l.rlim_cur);
}

File* host::file_over(int fd, const struct stat* st, bool writing, int made_mode) {
    File* f = common::make_plain<File>();
    if (!f) {
        host::sys().close(fd);
        return nullptr;
    }
    f->handle = fd;
    if (st) {
        f->opened_length = static_cast<uint64_t>(st->st_size);
        f->version = version_of(*st);
        host::key_of(*st, &f->key);
    }
    f->can_read = !writing;
    f->can_write = writing;
    f->made_mode = made_mode;
    return f;
}

int host::descriptor_of(const File* f) { return f->handle; }

int host::made_mode_of(const File* f) { return f->made_mode; }

}  // namespace plat
