// Host resolution of DOS names (see files.h): backslashes become slashes and
// each part of the path that does not exist as given is matched ignoring case.
// Paths are held in buffers of their own and the listing in memory from
// malloc, so that a name is resolved under any limit on the address space:
// a listing that cannot be had is none, and the name is taken as spelt.
#pragma once

#include <limits.h>

#include <cstddef>
#include <cstring>

struct stat;

namespace plat::host {

// A host path of at most PATH_MAX - 1 bytes, terminated. One that would be
// longer is held as "" (too_long), which every system call refuses as not
// found: a path is never cut to the name of another entry.
struct HostPath {
    char text[PATH_MAX];
    size_t length = 0;
    bool too_long = false;

    // Only the bytes in use are written or copied.
    HostPath() { text[0] = '\0'; }
    explicit HostPath(const char* s) : HostPath() { append(s, std::strlen(s)); }
    HostPath(const HostPath& o) : length(o.length), too_long(o.too_long) { std::memcpy(text, o.text, o.length + 1); }
    HostPath& operator=(const HostPath& o) {
        length = o.length;
        too_long = o.too_long;
        std::memmove(text, o.text, o.length + 1);
        return *this;
    }

    const char* c_str() const { return text; }
    size_t size() const { return length; }
    bool empty() const { return length == 0; }
    bool is(const char* s) const { return std::strcmp(text, s) == 0; }
    bool operator==(const HostPath& o) const { return length == o.length && std::memcmp(text, o.text, length) == 0; }
    bool operator!=(const HostPath& o) const { return !(*this == o); }

    // Appends n bytes of s; past PATH_MAX - 1 the path becomes "" (too_long).
    void append(const char* s, size_t n) {
        if (too_long) return;
        if (length + n >= sizeof text) {
            too_long = true;
            length = 0;
            text[0] = '\0';
            return;
        }
        std::memcpy(text + length, s, n);
        length += n;
        text[length] = '\0';
    }
    void append(const char* s) { append(s, std::strlen(s)); }
    void cut(size_t n) {
        if (n >= length) return;
        length = n;
        text[length] = '\0';
    }
};

// The name with its separators converted and nothing resolved: the host
// path of an entry that exists as spelt.
HostPath converted(const char* dos_name);

// stat(2) of the entry the name leads to, followed through links: the name
// as spelt first, so that an entry that exists so costs one call, and only
// then resolved. False when there is no such entry.
bool stat_existing(const char* dos_name, struct stat* st);

// lstat(2) of the entry the name leads to, its last part not followed (a
// link is looked at itself), resolved as stat_existing resolves it.
bool lstat_existing(const char* dos_name, struct stat* st);

}  // namespace plat::host

namespace plat {
struct FileKey;
}

namespace plat::host {

// The key (filesys.h) of the file st describes: its device and inode.
void key_of(const struct stat& st, FileKey* key);

// The host path for an existing entry: each part resolved. When some part
// cannot be resolved, the name with its separators converted is returned
// (so that the system reports "not found" for it).
HostPath resolve_existing(const char* dos_name);

// The host path of an existing entry as it is spelt on the disk, for an
// open that must find it with one call (fs_spelling): the last part from the
// listing of its directory when that is the directory listed, or when none
// is yet; otherwise resolve_existing's. A name with no entry, or with
// several that differ only in case, comes back converted. *folder is the
// key of the folder listed when the listing gave the spelling of a name
// with a folder part, else empty.
HostPath spelt_on_disk(const char* dos_name, FileKey* folder);

// The host path under which a new entry is created: the directory parts
// resolved, the last part as given unless an entry of that name (ignoring
// case) already exists, in which case that entry is used.
HostPath resolve_for_create(const char* dos_name);

// The host path under which an entry that must not exist yet is made: the
// directory parts resolved, the last part as given. An exclusive creation
// then refuses the name when it is taken as spelt, with no look at the
// directory beforehand.
HostPath resolve_for_new(const char* dos_name);

// True when the listing of host_path's directory is current and holds no
// entry of its last part, in any case: then there is none, and no call is
// made to know it. False when there is one, or the listing cannot tell.
bool listed_absent(const HostPath& host_path);

// Tells the resolver that this process has just made the entry host_path, so
// that its listing of that directory stays current; renamed_next when it is
// made to be renamed into place at once (a whole file's temporary name).
void note_created(const HostPath& host_path, bool renamed_next);

// Tells the resolver that this process has just changed the directory of
// host_path otherwise (removed, linked or renamed an entry there, or made a
// folder), so that it looks at the directory again before answering from its
// listing.
void note_changed(const HostPath& host_path);

// Tells the resolver that this process has just renamed the entry from to
// to, both in one directory.
void note_renamed(const HostPath& from, const HostPath& to);

// Forgets the listing, so that the next resolution reads its directory.
void forget_listing();

// The directory part of a resolved host path ("." when there is none).
HostPath directory_of(const HostPath& host_path);

// The last part of a host path: what follows its last separator.
const char* last_part(const HostPath& host_path);

// dir and part joined by one separator (part alone when dir is "").
HostPath joined(const HostPath& dir, const char* part);

}  // namespace plat::host
