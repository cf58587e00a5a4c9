// Host backend of tree.h's folders and of whole_file.h's files inside one:
// a folder is a directory descriptor opened with O_NOFOLLOW, and every entry
// is made, renamed, removed and stamped relative to it (the *at calls).
#include "platform/tree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/whole_file.h"

#include "../common/temp_names.h"
#include "../flat/plain_new.h"
#include "open_at.h"
#include "path.h"
#include "signals.h"
#include "sys.h"

namespace plat {

struct Folder {
    int fd = -1;
    dev_t dev = 0;            // its file system's, which a sub-folder on the same one shares
    bool named_only = false;  // O_TMPFILE was refused here or above on this file system: temporary names
    int made_mode = -2;       // the permission bits of a file made here with 0666 (-1: not known; -2: not asked)
    // For the name resolver alone, which keeps listings by path: the path it
    // was opened by with a separator at its end ("" for the current folder),
    // extended by each sub-folder. Never used to reach an entry.
    host::HostPath prefix;
};

namespace {

using host::error_from_errno;
using host::retry_on_eintr;
using host::sys;

// What stands in the way of opening name in dir as a folder, after an open
// refused with ELOOP or ENOTDIR: a link, or something else.
FileError why_not_folder(int dir, const char* name) {
    struct stat st;
    if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) return FileError::is_link;
    return FileError::exists;
}

// Makes name in dir when make is set and it is missing, then opens it as a
// folder: never through a link at name.
Folder* open_folder_at(int dir, const char* name, bool make, const host::HostPath& prefix, FileError* err) {
    if (make && retry_on_eintr([&] { return sys().mkdirat(dir, name, 0777); }) != 0 && errno != EEXIST) {
        *err = error_from_errno(errno);
        return nullptr;
    }
    int fd =
        retry_on_eintr([&] { return sys().openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0); });
    if (fd < 0) {
        *err = errno == ELOOP || errno == ENOTDIR ? why_not_folder(dir, name) : error_from_errno(errno);
        return nullptr;
    }
    struct stat st;
    Folder* f = host::stat_fd(fd, &st) == 0 ? common::make_plain<Folder>() : nullptr;
    if (!f) {
        sys().close(fd);
        *err = FileError::io;
        return nullptr;
    }
    f->fd = fd;
    f->dev = st.st_dev;
    f->prefix = prefix;
    *err = FileError::none;
    return f;
}

// The prefix of the entries of the folder at path: path and a separator.
host::HostPath in_folder_path(const host::HostPath& path) {
    host::HostPath p = path;
    p.append("/");
    return p;
}

// Tell the name resolver (path.h) what changed in folder, so that its
// listing stays current.
// The path the resolver knows name in folder by.
host::HostPath in_folder(const Folder* folder, const char* name) {
    host::HostPath p = folder->prefix;
    p.append(name);
    return p;
}

void note_entry(const Folder* folder, const char* name) { host::note_changed(in_folder(folder, name)); }
void note_made(const Folder* folder, const char* name, bool renamed_next) {
    host::note_created(in_folder(folder, name), renamed_next);
}
void note_moved(const Folder* folder, const char* from, const char* to) {
    host::note_renamed(in_folder(folder, from), in_folder(folder, to));
}

struct timespec time_of(const Stamp& stamp) {
    struct timespec t;
    t.tv_sec = static_cast<time_t>(stamp.mtime_s);
    t.tv_nsec = static_cast<long>(stamp.mtime_ns);
    return t;
}

// Stamps the file or folder open as fd, whose permission bits are mode
// when known (else -1): they are set only when they differ.
bool stamp_fd(int fd, const Stamp& stamp, int mode) {
    const struct timespec times[2] = {{0, UTIME_OMIT}, time_of(stamp)};
    bool moded = mode == (stamp.mode & 0777) || retry_on_eintr([&] { return ::fchmod(fd, stamp.mode & 0777); }) == 0;
    return ::futimens(fd, times) == 0 && moded;
}

// The permission bits of a file made with 0666: those less the process's
// creation mask, taken once, when the first folder is opened (by whichever
// thread opens it first; the others wait for it). Nothing else here changes
// the mask, and a worker makes no file.
int made_mode() {
    static const int mode = [] {
        mode_t mask = ::umask(0);
        ::umask(mask);
        return static_cast<int>(0666 & ~mask);
    }();
    return mode;
}

// The permission bits of a file made in folder with 0666, asked once per
// folder: a folder with a default access list gives its files the bits
// that list says, which are not known here (-1).
int made_mode_in(Folder* folder) {
    if (folder->made_mode == -2) {
        bool listed = ::fgetxattr(folder->fd, "system.posix_acl_default", nullptr, 0) >= 0;
        folder->made_mode = listed ? -1 : made_mode();
    }
    return folder->made_mode;
}

}  // namespace

Folder* folder_open(const char* path, bool make, FileError* err) {
    made_mode();
    host::HostPath p = make ? host::resolve_for_create(path) : host::resolve_existing(path);
    if (make) host::note_changed(p);
    host::HostPath prefix;
    if (!p.is(".")) prefix = in_folder_path(p);
    return open_folder_at(AT_FDCWD, p.c_str(), make, prefix, err);
}

Folder* folder_open_sub(Folder* parent, const char* name, bool make, FileError* err) {
    if (make) note_entry(parent, name);
    Folder* f = open_folder_at(parent->fd, name, make, in_folder_path(in_folder(parent, name)), err);
    // A file system that refused unnamed files is not asked again.
    if (f && f->dev == parent->dev) f->named_only = parent->named_only;
    return f;
}

void folder_close(Folder* folder) {
    if (!folder) return;
    sys().close(folder->fd);
    common::free_plain(folder);
}

bool folder_dos_name(Folder* folder, const char* name, char* out, uint16_t cap) {
    host::HostPath p = host::resolve_for_create(in_folder(folder, name).c_str());
    const char* spelt = host::last_part(p);
    size_t n = std::strlen(spelt);
    if (n >= cap) return false;
    std::memcpy(out, spelt, n + 1);
    return true;
}

bool folder_entry_kind(Folder* folder, const char* name, EntryKind* kind) {
    struct stat st;
    if (::fstatat(folder->fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    *kind = S_ISREG(st.st_mode)   ? EntryKind::file
            : S_ISDIR(st.st_mode) ? EntryKind::directory
            : S_ISLNK(st.st_mode) ? EntryKind::link
                                  : EntryKind::other;
    return true;
}

bool folder_make_link(Folder* folder, const char* name, const char* target, FileError* err) {
    note_entry(folder, name);
    bool made = retry_on_eintr([&] { return sys().symlinkat(target, folder->fd, name); }) == 0;
    *err = made ? FileError::none : error_from_errno(errno);
    return made;
}

namespace {

// renameat(2) within folder with the signals deferred, untracking from in
// the same step (interrupt.h). The rename's result.
int rename_tracked_in(Folder* folder, const char* from, const char* to) {
    host::StopsDeferred deferred;
    int r = retry_on_eintr([&] { return sys().renameat(folder->fd, from, folder->fd, to); });
    if (r == 0) {
        host::untrack_at(folder->fd, from);
        note_moved(folder, from, to);
    }
    return r;
}

}  // namespace

bool folder_rename(Folder* folder, const char* from, const char* to, FileError* err) {
    bool renamed = rename_tracked_in(folder, from, to) == 0;
    *err = renamed ? FileError::none : error_from_errno(errno);
    return renamed;
}

bool folder_remove(Folder* folder, const char* name) {
    note_entry(folder, name);
    host::StopsDeferred deferred;
    int r = retry_on_eintr([&] { return sys().unlinkat(folder->fd, name, 0); });
    if (r != 0 && errno == EISDIR) r = retry_on_eintr([&] { return sys().unlinkat(folder->fd, name, AT_REMOVEDIR); });
    host::untrack_at(folder->fd, name);
    return r == 0;
}

bool folder_sync(Folder* folder) {
    return retry_on_eintr([&] { return sys().fsync(folder->fd); }) == 0;
}

bool file_set_stamp(File* f, const Stamp& stamp) {
    return file_flush(f) && stamp_fd(host::descriptor_of(f), stamp, host::made_mode_of(f));
}

bool folder_set_stamp(Folder* folder, const Stamp& stamp) { return stamp_fd(folder->fd, stamp, -1); }

bool folder_set_entry_stamp(Folder* folder, const char* name, const Stamp& stamp) {
    // fchmodat refuses a link itself (EOPNOTSUPP) rather than follow it.
    int moded = ::fchmodat(folder->fd, name, stamp.mode & 0777, AT_SYMLINK_NOFOLLOW);
    if (moded != 0 && errno != EOPNOTSUPP) return false;
    const struct timespec times[2] = {{0, UTIME_OMIT}, time_of(stamp)};
    return ::utimensat(folder->fd, name, times, AT_SYMLINK_NOFOLLOW) == 0;
}

// Whole files inside a folder.

namespace {

// True for the errors by which a file system says it makes no unnamed files.
bool refuses_unnamed(int e) { return e == EOPNOTSUPP || e == EISDIR || e == EINVAL; }

// Checks that what is under name in folder may be replaced by a new file:
// no folder nor read-only file, nor a link to one (FileError::access).
FileError check_replaceable(const Folder* folder, const char* name) {
    struct stat st;
    if (::fstatat(folder->fd, name, &st, 0) != 0) return FileError::none;
    return S_ISDIR(st.st_mode) || (st.st_mode & 0222) == 0 ? FileError::access : FileError::none;
}

// Makes an entry under the first free temporary name in folder by make(name),
// which returns 0 or -1 with errno, and tracks it in the same step. Leaves
// the name in out, or "" when nothing was made (a name tried is another
// run's). The error, none once made.
template <typename Make>
FileError make_under_temp_name(Folder* folder, char* out, Make make) {
    FileError e = FileError::exists;
    for (uint16_t n = 0; n < common::MAX_TEMP_TRIES && e == FileError::exists; ++n) {
        common::write_temp_name(n, out);
        host::StopsDeferred deferred;
        if (make(out) == 0) {
            host::track_at(folder->fd, out);
            note_made(folder, out, true);
            return FileError::none;
        }
        e = errno == EEXIST ? FileError::exists : error_from_errno(errno);
    }
    out[0] = '\0';
    return e;
}

// Whether an unnamed file is named by its descriptor alone (AT_EMPTY_PATH),
// which costs no walk of /proc. A kernel that allows that only to a process
// with the capability to read any file says ENOENT to the others, which
// then name every file through its /proc/self/fd entry.
bool g_link_by_descriptor = true;

// Gives the unnamed file open as fd the name name in dir.
int link_unnamed(int fd, int dir, const char* name) {
    if (g_link_by_descriptor) {
        int r = retry_on_eintr([&] { return sys().linkat(fd, "", dir, name, AT_EMPTY_PATH); });
        if (r == 0 || errno != ENOENT) return r;
        g_link_by_descriptor = false;
    }
    char proc[32];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
    return retry_on_eintr([&] { return sys().linkat(AT_FDCWD, proc, dir, name, AT_SYMLINK_FOLLOW); });
}

// Names a new file that must not replace anything: in one step where the
// file system can (renameat2's RENAME_NOREPLACE), else by a second name and
// the removal of the first.
int name_new(Folder* folder, const char* temp, const char* name) {
    int r = ::renameat2(folder->fd, temp, folder->fd, name, RENAME_NOREPLACE);
    if (r == 0) {
        host::untrack_at(folder->fd, temp);
        note_moved(folder, temp, name);
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS) return r;
    r = retry_on_eintr([&] { return sys().linkat(folder->fd, temp, folder->fd, name, 0); });
    if (r == 0) {
        note_entry(folder, name);
        folder_remove(folder, temp);
    }
    return r;
}

// Links the unnamed file open as fd into folder under name, which must be
// free. Where it is taken and replace is set, links it under a temporary
// name instead (into temp), which the commit renames over name: rename(2)
// is the one call that replaces. The error, none once linked.
FileError link_unnamed_in(Folder* folder, int fd, const char* name, bool replace, char* temp) {
    if (link_unnamed(fd, folder->fd, name) == 0) {
        note_made(folder, name, false);
        return FileError::none;
    }
    if (errno != EEXIST || !replace) return error_from_errno(errno);
    FileError e = check_replaceable(folder, name);
    if (e != FileError::none) return e;
    return make_under_temp_name(folder, temp, [&](const char* t) { return link_unnamed(fd, folder->fd, t); });
}

}  // namespace

bool whole_file_begin_in(Folder* folder, const char* name, bool replace, WholeFile* w, FileError* err) {
    *w = WholeFile{};
    // A name taken is found when the file is named, which looks at it
    // anyway; a file to be replaced is looked at first too, so that one that
    // may not be is refused before a byte is written, unless the run's
    // listing of the folder has no entry of the name.
    *err = replace && !host::listed_absent(in_folder(folder, name)) ? check_replaceable(folder, name) : FileError::none;
    if (*err != FileError::none) return false;
    int fd = -1;
    if (!folder->named_only) {
        fd = retry_on_eintr([&] { return sys().openat(folder->fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666); });
        if (fd < 0 && refuses_unnamed(errno)) folder->named_only = true;
        if (fd < 0 && !folder->named_only) {
            *err = error_from_errno(errno);
            return false;
        }
    }
    if (fd < 0) {
        *err = make_under_temp_name(folder, w->temp_name, [&](const char* t) {
            fd = retry_on_eintr(
                [&] { return sys().openat(folder->fd, t, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666); });
            return fd < 0 ? -1 : 0;
        });
        if (*err != FileError::none) return false;
    }
    w->file = host::file_over(fd, nullptr, true, made_mode_in(folder));
    if (!w->file) {
        if (w->temp_name[0] != '\0') folder_remove(folder, w->temp_name);
        *err = FileError::io;
        return false;
    }
    w->folder = folder;
    w->replace = replace;
    return true;
}

bool whole_file_commit_in(WholeFile* w, const char* name, FileError* err) {
    Folder* folder = w->folder;
    *err = file_flush(w->file) ? FileError::none : file_error(w->file);
    // An unnamed file is linked in while it is open, and only then closed;
    // it then has a temporary name unless it has its own already.
    bool named_own = false;
    const bool unnamed = w->temp_name[0] == '\0';
    if (*err == FileError::none && unnamed) {
        *err = link_unnamed_in(folder, host::descriptor_of(w->file), name, w->replace, w->temp_name);
        named_own = *err == FileError::none && w->temp_name[0] == '\0';
    }
    if (!file_close(w->file) && *err == FileError::none) *err = FileError::io;
    w->file = nullptr;
    if (named_own) {
        if (*err == FileError::none) return true;
        // Named, but not known to be whole: taken back.
        folder_remove(folder, name);
        return false;
    }
    // The link of an unnamed file looked at a name taken already.
    if (*err == FileError::none && w->replace && !unnamed) *err = check_replaceable(folder, name);
    if (*err == FileError::none) {
        int r = w->replace ? rename_tracked_in(folder, w->temp_name, name) : name_new(folder, w->temp_name, name);
        if (r == 0) return true;
        *err = error_from_errno(errno);
    }
    if (w->temp_name[0] != '\0') folder_remove(folder, w->temp_name);
    return false;
}

}  // namespace plat
