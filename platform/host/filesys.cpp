// Host backend of the file system services.
#include "platform/filesys.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>

#include "path.h"
#include "sys.h"

namespace plat {

bool fs_status(const char* path, FileStatus* st) {
    std::string p = host::resolve_existing(path);
    struct stat s;
    if (stat(p.c_str(), &s) != 0) {
        *st = FileStatus{};
        return false;
    }
    st->exists = true;
    st->is_directory = S_ISDIR(s.st_mode);
    st->read_only = (s.st_mode & 0222) == 0;
    st->size_bytes = static_cast<uint64_t>(s.st_size);
    return true;
}

bool fs_remove(const char* path) {
    std::string p = host::resolve_existing(path);
    return host::retry_on_eintr([&] { return host::sys().unlink(p.c_str()); }) == 0;
}

bool fs_rename(const char* from, const char* to) {
    std::string f = host::resolve_existing(from);
    std::string t = host::resolve_for_create(to);
    if (host::retry_on_eintr([&] { return host::sys().rename(f.c_str(), t.c_str()); }) != 0) return false;
    host::note_renamed(f, t);
    return true;
}

bool fs_replace(const char* from, const char* to) {
    // rename(2) replaces the file of the new name in one step.
    return fs_rename(from, to);
}

bool fs_same_file(const char* a, const char* b) {
    struct stat sa;
    struct stat sb;
    return stat(host::resolve_existing(a).c_str(), &sa) == 0 && stat(host::resolve_existing(b).c_str(), &sb) == 0 &&
           sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool fs_keep_as(const char* path, const char* backup) {
    std::string p = host::resolve_existing(path);
    std::string b = host::resolve_for_create(backup);
    if (host::retry_on_eintr([&] { return host::sys().unlink(b.c_str()); }) != 0 && errno != ENOENT) return false;
    return host::retry_on_eintr([&] { return host::sys().link(p.c_str(), b.c_str()); }) == 0;
}

bool fs_free_bytes(const char* dir, uint64_t* free_bytes) {
    std::string d = (dir && *dir) ? host::resolve_existing(dir) : std::string(".");
    struct statvfs v;
    if (host::sys().statvfs(d.c_str(), &v) != 0) return false;
    *free_bytes = static_cast<uint64_t>(v.f_bavail) * static_cast<uint64_t>(v.f_frsize);
    return true;
}

}  // namespace plat
