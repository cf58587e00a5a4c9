// Host resolution of DOS names (see files.h): backslashes become slashes and
// each part of the path that does not exist as given is matched ignoring case.
#pragma once

#include <string>

struct stat;

namespace plat::host {

// The name with its separators converted and nothing resolved: the host
// path of an entry that exists as spelt.
std::string converted(const char* dos_name);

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
std::string resolve_existing(const char* dos_name);

// The host path of an existing entry as it is spelt on the disk, for an
// open that must find it with one call (fs_spelling): the last part from the
// listing of its directory when that is the directory listed, or when none
// is yet; otherwise resolve_existing's. A name with no entry, or with
// several that differ only in case, comes back converted.
std::string spelt_on_disk(const char* dos_name);

// The host path under which a new entry is created: the directory parts
// resolved, the last part as given unless an entry of that name (ignoring
// case) already exists, in which case that entry is used.
std::string resolve_for_create(const char* dos_name);

// The host path under which an entry that must not exist yet is made: the
// directory parts resolved, the last part as given. An exclusive creation
// then refuses the name when it is taken as spelt, with no look at the
// directory beforehand.
std::string resolve_for_new(const char* dos_name);

// True when the listing of host_path's directory is current and holds no
// entry of its last part, in any case: then there is none, and no call is
// made to know it. False when there is one, or the listing cannot tell.
bool listed_absent(const std::string& host_path);

// Tells the resolver that this process has just made the entry host_path, so
// that its listing of that directory stays current; renamed_next when it is
// made to be renamed into place at once (a whole file's temporary name).
void note_created(const std::string& host_path, bool renamed_next);

// Tells the resolver that this process has just changed the directory of
// host_path otherwise (removed, linked or renamed an entry there, or made a
// folder), so that it looks at the directory again before answering from its
// listing.
void note_changed(const std::string& host_path);

// Tells the resolver that this process has just renamed the entry from to
// to, both in one directory.
void note_renamed(const std::string& from, const std::string& to);

// Forgets the listing, so that the next resolution reads its directory.
void forget_listing();

// The directory part of a resolved host path ("." when there is none).
std::string directory_of(const std::string& host_path);

}  // namespace plat::host
