// Name resolution for the host file layer. DOS ignores letter case and takes
// "\" as a separator; Linux does neither, so names are mapped here once.
#include "path.h"

#include "platform/filesys.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "sys.h"

namespace plat::host {
namespace {

bool exists(const std::string& p) {
    struct stat st;
    return lstat_path(p.c_str(), &st) == 0;
}

std::string lowered(const std::string& s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The last directory read, by its names lowered (an empty value marks two or
// more entries that differ only in case). Files are usually made many to a
// directory, so reading the directory once per new file would cost time in
// proportion to the square of their number; the listing is kept as long as
// the directory's modification time says nothing else changed it, and this
// process's own new files are added to it as they are made.
//
// The time is compared once after each change this process makes (the
// first look at the directory after it) and taken again after each whole
// file is in place; the looks in between, until this process changes the
// directory otherwise, answer from the listing with no call at all. A file
// made whole thus costs two looks at its directory, whatever its name is
// looked up for on the way.
struct DirListing {
    bool valid = false;
    bool checked = false;  // the time was compared since this process last changed the directory
    std::string dir;
    dev_t dev = 0;
    ino_t ino = 0;
    struct timespec mtime = {};
    std::unordered_map<std::string, std::string> by_lower;
};

DirListing g_listing;

// Held by every call below that reads or changes the listing: the programs
// resolve names on their main thread alone, but the C interface's readers
// and writers may do so in several threads at once. Recursive, since one
// such call makes another.
std::recursive_mutex g_listing_lock;

bool same_time(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

void add_to_listing(const std::string& name) {
    std::string key = lowered(name);
    auto it = g_listing.by_lower.find(key);
    if (it == g_listing.by_lower.end()) g_listing.by_lower.emplace(key, name);
    else if (it->second != name) it->second.clear();
}

std::string listed_dir(const std::string& dir) { return dir.empty() ? "." : dir; }

// True when the listing holds dir and was compared since this process last
// changed it.
bool listing_current(const std::string& dir) {
    return g_listing.valid && g_listing.checked && g_listing.dir == listed_dir(dir);
}

// Reads the listing of d, whose status is st. False when d cannot be read.
bool read_listing(const std::string& d, const struct stat& st) {
    DIR* h = opendir(d.c_str());
    if (!h) return false;
    g_listing.valid = true;
    g_listing.dir = d;
    g_listing.dev = st.st_dev;
    g_listing.ino = st.st_ino;
    g_listing.mtime = st.st_mtim;
    g_listing.by_lower.clear();
    while (dirent* e = readdir(h)) add_to_listing(e->d_name);
    closedir(h);
    return true;
}

// What the current listing of dir says of an entry named part: none, one of
// exactly that name, one under another spelling, or more than one (or a
// listing that is not current, which says nothing).
enum class Listed : uint8_t { unknown, absent, as_spelt, spelt_otherwise };
Listed listed(const std::string& dir, const std::string& part, std::string* spelling) {
    if (!listing_current(dir) || part.empty() || part == "." || part == "..") return Listed::unknown;
    auto it = g_listing.by_lower.find(lowered(part));
    if (it == g_listing.by_lower.end()) return Listed::absent;
    if (it->second.empty()) return Listed::unknown;
    *spelling = it->second;
    return it->second == part ? Listed::as_spelt : Listed::spelt_otherwise;
}

// Makes the listing current for dir: compared with the directory's time, and
// read again when that changed. False when the directory cannot be read.
bool make_current(const std::string& dir) {
    std::string d = listed_dir(dir);
    if (listing_current(d)) return true;
    struct stat st;
    if (stat_path(d.c_str(), &st) != 0) return false;
    bool fresh = g_listing.valid && g_listing.dir == d && g_listing.dev == st.st_dev && g_listing.ino == st.st_ino &&
                 same_time(g_listing.mtime, st.st_mtim);
    if (!fresh && !read_listing(d, st)) return false;
    g_listing.checked = true;
    return true;
}

// The one entry of dir whose name equals part ignoring case; empty when there
// is none or more than one.
std::string match_in(const std::string& dir, const std::string& part) {
    if (!make_current(dir)) return {};
    auto it = g_listing.by_lower.find(lowered(part));
    return it == g_listing.by_lower.end() ? std::string() : it->second;
}

std::string join(const std::string& dir, const std::string& part) {
    if (dir.empty()) return part;
    if (dir.back() == '/') return dir + part;
    return dir + "/" + part;
}

// A name's parts, walked in place: no table of them is made, so that a
// name of short parts is resolved with no memory taken from the heap (none
// may be left under a tight limit on the address space).
struct Split {
    std::string name;   // the name with its separators converted
    size_t from = 0;    // where its parts begin: 1 for an absolute name, else 0
    size_t count = 0;   // the parts, empty ones dropped
    std::string last;   // the last of them
};

// The part of s that begins at or after *at, into part, *at moved past it.
// False when there is none.
bool next_part(const Split& s, size_t* at, std::string* part) {
    size_t i = *at;
    while (i < s.name.size() && s.name[i] == '/') ++i;
    if (i == s.name.size()) return false;
    size_t end = s.name.find('/', i);
    if (end == std::string::npos) end = s.name.size();
    part->assign(s.name, i, end - i);
    *at = end;
    return true;
}

Split split(const char* dos_name) {
    Split s;
    s.name = converted(dos_name);
    s.from = !s.name.empty() && s.name[0] == '/' ? 1 : 0;
    std::string part;
    for (size_t at = s.from; next_part(s, &at, &part);) {
        ++s.count;
        s.last.swap(part);
    }
    return s;
}

// Resolves the first n parts below the root; returns false when one is missing.
bool resolve_parts(const Split& s, size_t n, std::string* out) {
    std::string path(s.from ? "/" : "");
    std::string part;
    size_t at = s.from;
    for (size_t k = 0; k < n && next_part(s, &at, &part); ++k) {
        std::string exact = join(path, part);
        if (part == "." || part == ".." || exists(exact)) {
            path.swap(exact);
            continue;
        }
        std::string m = match_in(path, part);
        if (m.empty()) return false;
        path = join(path, m);
    }
    out->swap(path);
    return true;
}

std::string last_part(const std::string& host_path) {
    size_t slash = host_path.rfind('/');
    return slash == std::string::npos ? host_path : host_path.substr(slash + 1);
}

}  // namespace

std::string converted(const char* dos_name) {
    std::string name(dos_name);
    for (char& c : name)
        if (c == '\\') c = '/';
    return name;
}

void key_of(const struct stat& st, FileKey* key) {
    const uint64_t parts[2] = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
    std::memcpy(key->bytes, parts, sizeof parts);
    key->length = sizeof parts;
}

namespace {

// stat_existing and lstat_existing: the name as spelt first, then resolved.
bool status_existing(const char* dos_name, struct stat* st, int (*status)(const char*, struct stat*)) {
    std::lock_guard<std::recursive_mutex> held(g_listing_lock);
    std::string spelt = converted(dos_name);
    // In the directory last listed, the listing (made current) tells an
    // entry that is not there with no look at the name.
    std::string dir_spelt = directory_of(spelt);
    std::string spelling;
    if (g_listing.valid && g_listing.dir == listed_dir(dir_spelt) && make_current(dir_spelt) &&
        listed(dir_spelt, last_part(spelt), &spelling) == Listed::absent) {
        return false;
    }
    if (status(spelt.c_str(), st) == 0) return true;
    // Not there as spelt: the directory is resolved and the last part
    // matched ignoring case. An entry of exactly that name was looked at
    // already (for stat: it can only be a link that leads nowhere).
    Split s = split(dos_name);
    std::string dir;
    if (s.count == 0 || !resolve_parts(s, s.count - 1, &dir)) return false;
    std::string m = match_in(dir, s.last);
    if (m.empty()) return false;
    std::string resolved = join(dir, m);
    return resolved != spelt && status(resolved.c_str(), st) == 0;
}

}  // namespace

bool stat_existing(const char* dos_name, struct stat* st) { return status_existing(dos_name, st, stat_path); }

bool lstat_existing(const char* dos_name, struct stat* st) { return status_existing(dos_name, st, lstat_path); }

std::string resolve_existing(const char* dos_name) {
    std::lock_guard<std::recursive_mutex> held(g_listing_lock);
    Split s = split(dos_name);
    std::string out;
    if (!resolve_parts(s, s.count, &out)) return converted(dos_name);
    if (out.empty()) return converted(dos_name);
    return out;
}

namespace {

// The folder of the name spelt_on_disk spelt last.
std::string g_spelt_dir;

}  // namespace

std::string spelt_on_disk(const char* dos_name) {
    std::lock_guard<std::recursive_mutex> held(g_listing_lock);
    std::string spelt = converted(dos_name);
    std::string dir = directory_of(spelt);
    // The listing answers for its own folder. It is made that of the name's
    // folder when there is none yet, or when the name before was in the same
    // folder: a run of names in one folder then costs one listing and no
    // call for each name, and names that go from folder to folder do not
    // read a folder each. Otherwise the name is resolved, which tells an
    // entry spelt as given by one look at it.
    bool run_in_dir = dir == g_spelt_dir;
    g_spelt_dir = dir;
    std::string spelling;
    if ((!g_listing.valid || g_listing.dir == listed_dir(dir) || run_in_dir) && make_current(dir)) {
        switch (listed(dir, last_part(spelt), &spelling)) {
        case Listed::absent:
        case Listed::as_spelt: return spelt;
        case Listed::spelt_otherwise: return spelt.substr(0, spelt.size() - last_part(spelt).size()) + spelling;
        case Listed::unknown: break;
        }
    }
    return resolve_existing(dos_name);
}

std::string resolve_for_create(const char* dos_name) {
    std::lock_guard<std::recursive_mutex> held(g_listing_lock);
    Split s = split(dos_name);
    if (s.count == 0) return converted(dos_name);
    std::string dir;
    if (!resolve_parts(s, s.count - 1, &dir)) return converted(dos_name);
    const std::string& last = s.last;
    std::string exact = join(dir, last);
    std::string spelling;
    switch (listed(dir, last, &spelling)) {
    case Listed::absent:
    case Listed::as_spelt: return exact;
    case Listed::spelt_otherwise: return join(dir, spelling);
    case Listed::unknown: break;
    }
    if (exists(exact)) return exact;
    std::string m = match_in(dir, last);
    return m.empty() ? exact : join(dir, m);
}

std::string resolve_for_new(const char* dos_name) {
    std::lock_guard<std::recursive_mutex> held(g_listing_lock);
    Split s = split(dos_name);
    if (s.count == 0) return converted(dos_name);
    std::string dir;
    if (!resolve_parts(s, s.count - 1, &dir)) return converted(dos_name);
    return join(dir, s.last);
}

bool listed_absent(const std::string& host_path) {
    std::lock_guard<std::recursive_mutex> held(g_listing_lock);
    std::string spelling;
    return listed(directory_of(host_path), last_part(host_path), &spelling) == Listed::absent;
}

void note_created(const std::string& host_path, bool renamed_next) {
    std::lock_guard<std::recursive_mutex> held(g_listing_lock);
    std::string dir = directory_of(host_path);
    if (!g_listing.valid || g_listing.dir != dir) return;
    if (renamed_next) {
        // The time is taken once the file is in place (note_renamed).
        add_to_listing(last_part(host_path));
        return;
    }
    struct stat st;
    if (stat_path(dir.c_str(), &st) != 0 || st.st_dev != g_listing.dev || st.st_ino != g_listing.ino) {
        g_listing.valid = false;
        return;
    }
    add_to_listing(last_part(host_path));
    g_listing.mtime = st.st_mtim;
    g_listing.checked = false;
}

void note_changed(const std::string& host_path) {
    std::lock_guard<std::recursive_mutex> held(g_listing_lock);
    if (g_listing.valid && g_listing.dir == directory_of(host_path)) g_listing.checked = false;
}

void note_renamed(const std::string& from, const std::string& to) {
    std::lock_guard<std::recursive_mutex> held(g_listing_lock);
    std::string dir = directory_of(to);
    if (directory_of(from) != dir) {
        note_changed(from);
        note_changed(to);
        return;
    }
    if (!g_listing.valid || g_listing.dir != dir) return;
    struct stat st;
    if (stat_path(dir.c_str(), &st) != 0 || st.st_dev != g_listing.dev || st.st_ino != g_listing.ino) {
        g_listing.valid = false;
        return;
    }
    std::string old_name = last_part(from);
    auto it = g_listing.by_lower.find(lowered(old_name));
    if (it == g_listing.by_lower.end() || it->second != old_name) {
        // Not listed, or one of several names that differ only in case: which
        // of them stay is not known here.
        g_listing.valid = false;
        return;
    }
    g_listing.by_lower.erase(it);
    add_to_listing(last_part(to));
    g_listing.mtime = st.st_mtim;
    g_listing.checked = false;
}

void forget_listing() {
    std::lock_guard<std::recursive_mutex> held(g_listing_lock);
    g_listing.valid = false;
}

std::string directory_of(const std::string& host_path) {
    size_t slash = host_path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return host_path.substr(0, slash);
}

}  // namespace plat::host
