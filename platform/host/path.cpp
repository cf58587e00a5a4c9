// Name resolution for the host file layer. DOS ignores letter case and takes
// "\" as a separator; Linux does neither, so names are mapped here once.
#include "path.h"

#include "platform/filesys.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <mutex>

#include "sys.h"

namespace plat::host {
namespace {

bool exists(const HostPath& p) {
    struct stat st;
    return lstat_path(p.c_str(), &st) == 0;
}

unsigned char lower(char c) { return static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(c))); }

// The hash of the n bytes of s lowered (FNV-1a).
uint32_t lowered_hash(const char* s, size_t n) {
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < n; ++i) h = (h ^ lower(s[i])) * 16777619u;
    return h;
}

// True when the terminated a equals the n bytes of b, ignoring case.
bool same_lowered(const char* a, const char* b, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (a[i] == '\0' || lower(a[i]) != lower(b[i])) return false;
    }
    return a[n] == '\0';
}

// A name of the listing: where its bytes are, the hash of its lowered form,
// and what it stands for.
enum class NameState : uint8_t {
    one,        // the one entry of the directory of this name ignoring case
    ambiguous,  // two or more entries differ from it only in case
    gone,       // renamed away by this process
};
struct ListedName {
    uint32_t at;  // offset of its terminated bytes in DirListing::names
    uint32_t hash;
    NameState state;
};

// The last directory read, by its names ignoring case. Files are usually
// made many to a directory, so reading the directory once per new file
// would cost time in proportion to the square of their number; the listing
// is kept as long as the directory's modification time says nothing else
// changed it, and this process's own new files are added to it as they are
// made.
//
// The time is compared once after each change this process makes (the
// first look at the directory after it) and taken again after each whole
// file is in place; the looks in between, until this process changes the
// directory otherwise, answer from the listing with no call at all. A file
// made whole thus costs two looks at its directory, whatever its name is
// looked up for on the way.
//
// Its tables come from malloc and grow as names are added; when they
// cannot grow the listing is dropped (valid false), and names are then
// taken as spelt.
struct DirListing {
    bool valid = false;
    bool checked = false;  // the time was compared since this process last changed the directory
    HostPath dir;
    dev_t dev = 0;
    ino_t ino = 0;
    struct timespec mtime = {};
    char* names = nullptr;  // the names, each terminated
    uint32_t names_used = 0;
    uint32_t names_cap = 0;
    ListedName* entries = nullptr;
    uint32_t count = 0;
    uint32_t entries_cap = 0;
    uint32_t* slots = nullptr;  // open addressing by hash: an entry's index + 1, 0 for a free slot
    uint32_t slot_count = 0;    // a power of two, at least twice count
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

// The entry of the listing for the n bytes of name ignoring case (none
// gone), or null.
ListedName* find_listed(const char* name, size_t n) {
    if (g_listing.slot_count == 0) return nullptr;
    const uint32_t h = lowered_hash(name, n);
    const uint32_t mask = g_listing.slot_count - 1;
    for (uint32_t i = h & mask;; i = (i + 1) & mask) {
        uint32_t s = g_listing.slots[i];
        if (s == 0) return nullptr;
        ListedName& e = g_listing.entries[s - 1];
        if (e.hash == h && e.state != NameState::gone && same_lowered(g_listing.names + e.at, name, n)) return &e;
    }
}

void place(uint32_t index) {
    const uint32_t mask = g_listing.slot_count - 1;
    uint32_t i = g_listing.entries[index].hash & mask;
    while (g_listing.slots[i] != 0) i = (i + 1) & mask;
    g_listing.slots[i] = index + 1;
}

// Grows a malloc'd table *p of *cap items of size bytes to hold need; false
// when the memory cannot be had (the table is then as it was).
template <typename T>
bool grow(T** p, uint32_t* cap, uint32_t need) {
    if (need <= *cap) return true;
    uint64_t n = *cap ? *cap : 64;
    while (n < need) n *= 2;
    if (n > UINT32_MAX / sizeof(T)) return false;
    void* q = std::realloc(*p, static_cast<size_t>(n) * sizeof(T));
    if (!q) return false;
    *p = static_cast<T*>(q);
    *cap = static_cast<uint32_t>(n);
    return true;
}

// Makes the slots hold count + 1 entries at most half full.
bool make_room() {
    if (uint64_t{g_listing.count + 1} * 2 <= g_listing.slot_count) return true;
    uint32_t n = g_listing.slot_count ? g_listing.slot_count * 2 : 128;
    auto* slots = static_cast<uint32_t*>(std::calloc(n, sizeof(uint32_t)));
    if (!slots) return false;
    std::free(g_listing.slots);
    g_listing.slots = slots;
    g_listing.slot_count = n;
    for (uint32_t i = 0; i < g_listing.count; ++i) {
        if (g_listing.entries[i].state != NameState::gone) place(i);
    }
    return true;
}

void clear_listing() {
    g_listing.names_used = 0;
    g_listing.count = 0;
    if (g_listing.slots) std::memset(g_listing.slots, 0, g_listing.slot_count * sizeof(uint32_t));
}

// Adds name to the listing. A name listed already under another spelling
// makes both ambiguous. Where memory is short the listing is dropped.
void add_to_listing(const char* name) {
    const size_t n = std::strlen(name);
    if (ListedName* e = find_listed(name, n)) {
        if (std::strcmp(g_listing.names + e->at, name) != 0) e->state = NameState::ambiguous;
        return;
    }
    if (n >= UINT32_MAX - g_listing.names_used || !grow(&g_listing.names, &g_listing.names_cap,
                                                         g_listing.names_used + static_cast<uint32_t>(n) + 1) ||
        !grow(&g_listing.entries, &g_listing.entries_cap, g_listing.count + 1) || !make_room()) {
        g_listing.valid = false;
        return;
    }
    std::memcpy(g_listing.names + g_listing.names_used, name, n + 1);
    g_listing.entries[g_listing.count] = ListedName{g_listing.names_used, lowered_hash(name, n), NameState::one};
    g_listing.names_used += static_cast<uint32_t>(n) + 1;
    place(g_listing.count++);
}

// True when the listing is that of dir ("" for the current folder).
bool listing_of(const HostPath& dir) {
    return g_listing.valid && (dir.empty() ? g_listing.dir.is(".") : g_listing.dir == dir);
}

// True when the listing holds dir and was compared since this process last
// changed it.
bool listing_current(const HostPath& dir) { return g_listing.checked && listing_of(dir); }

// Reads the listing of d, whose status is st. False when d cannot be read,
// or memory for its listing cannot be had.
bool read_listing(const HostPath& d, const struct stat& st) {
    DIR* h = opendir(d.c_str());
    if (!h) return false;
    // The folder read is the one the listing is kept for, whatever d led
    // to when st was taken.
    struct stat own;
    const struct stat& read = stat_fd(dirfd(h), &own) == 0 ? own : st;
    g_listing.valid = true;
    g_listing.dir = d;
    g_listing.dev = read.st_dev;
    g_listing.ino = read.st_ino;
    g_listing.mtime = read.st_mtim;
    clear_listing();
    while (dirent* e = readdir(h)) {
        add_to_listing(e->d_name);
        if (!g_listing.valid) break;
    }
    closedir(h);
    return g_listing.valid;
}

// What the current listing of dir says of an entry named part: none, one of
// exactly that name, one under another spelling, or more than one (or a
// listing that is not current, which says nothing).
enum class Listed : uint8_t { unknown, absent, as_spelt, spelt_otherwise };
Listed listed(const HostPath& dir, const char* part, const char** spelling) {
    if (!listing_current(dir) || *part == '\0' || std::strcmp(part, ".") == 0 || std::strcmp(part, "..") == 0) {
        return Listed::unknown;
    }
    const ListedName* e = find_listed(part, std::strlen(part));
    if (!e) return Listed::absent;
    if (e->state != NameState::one) return Listed::unknown;
    *spelling = g_listing.names + e->at;
    return std::strcmp(*spelling, part) == 0 ? Listed::as_spelt : Listed::spelt_otherwise;
}

// Makes the listing current for dir: compared with the directory's time, and
// read again when that changed. False when the directory cannot be read.
bool make_current(const HostPath& dir) {
    if (listing_current(dir)) return true;
    HostPath d = dir.empty() ? HostPath(".") : dir;
    struct stat st;
    if (stat_path(d.c_str(), &st) != 0) return false;
    bool fresh = g_listing.valid && g_listing.dir == d && g_listing.dev == st.st_dev && g_listing.ino == st.st_ino &&
                 same_time(g_listing.mtime, st.st_mtim);
    if (!fresh && !read_listing(d, st)) return false;
    g_listing.checked = true;
    return true;
}

// The one entry of dir whose name equals the n bytes of part ignoring case,
// or null when there is none or more than one. Valid until the listing
// next changes.
const char* match_in(const HostPath& dir, const char* part, size_t n) {
    if (!make_current(dir)) return nullptr;
    const ListedName* e = find_listed(part, n);
    return e && e->state == NameState::one ? g_listing.names + e->at : nullptr;
}
const char* match_in(const HostPath& dir, const char* part) { return match_in(dir, part, std::strlen(part)); }

void join_into(HostPath* path, const char* part, size_t n) {
    if (!path->empty() && path->text[path->size() - 1] != '/') path->append("/", 1);
    path->append(part, n);
}

// A name's parts, walked in place: no table of them is made.
struct Split {
    HostPath name;      // the name with its separators converted
    size_t from = 0;    // where its parts begin: 1 for an absolute name, else 0
    size_t count = 0;   // the parts, empty ones dropped
    size_t last = 0;    // where the last of them begins
};

// The part of s that begins at or after *at: its start in *begin and its
// length in *n, *at moved past it. False when there is none.
bool next_part(const Split& s, size_t* at, size_t* begin, size_t* n) {
    size_t i = *at;
    while (i < s.name.size() && s.name.text[i] == '/') ++i;
    if (i == s.name.size()) return false;
    size_t end = i;
    while (end < s.name.size() && s.name.text[end] != '/') ++end;
    *begin = i;
    *n = end - i;
    *at = end;
    return true;
}

void split(const char* dos_name, Split* s) {
    s->name = converted(dos_name);
    s->from = !s->name.empty() && s->name.text[0] == '/' ? 1 : 0;
    size_t begin = 0, n = 0;
    for (size_t at = s->from; next_part(*s, &at, &begin, &n);) {
        ++s->count;
        s->last = begin;
    }
}

bool is_dot_part(const char* p, size_t n) { return (n == 1 && p[0] == '.') || (n == 2 && p[0] == '.' && p[1] == '.'); }

// Resolves the first n parts below the root into *out; false when one is
// missing.
bool resolve_parts(const Split& s, size_t parts, HostPath* out) {
    HostPath path(s.from ? "/" : "");
    size_t at = s.from, begin = 0, n = 0;
    for (size_t k = 0; k < parts && next_part(s, &at, &begin, &n); ++k) {
        const char* part = s.name.text + begin;
        HostPath exact = path;
        join_into(&exact, part, n);
        if (is_dot_part(part, n) || exists(exact)) {
            path = exact;
            continue;
        }
        const char* m = match_in(path, part, n);
        if (!m) return false;
        join_into(&path, m, std::strlen(m));
    }
    *out = path;
    return true;
}

// Splits dos_name into *s and resolves the folder its last part is in into
// *dir; false for a name of no parts or a folder that is missing.
bool resolve_folder(const char* dos_name, Split* s, HostPath* dir) {
    split(dos_name, s);
    return s->count > 0 && resolve_parts(*s, s->count - 1, dir);
}

}  // namespace

HostPath converted(const char* dos_name) {
    HostPath name(dos_name);
    for (size_t i = 0; i < name.size(); ++i) {
        if (name.text[i] == '\\') name.text[i] = '/';
    }
    return name;
}

void key_of(const struct stat& st, FileKey* key) {
    const uint64_t parts[2] = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
    std::memcpy(key->bytes, parts, sizeof parts);
    key->length = sizeof parts;
}

const char* last_part(const HostPath& host_path) {
    const char* slash = std::strrchr(host_path.c_str(), '/');
    return slash ? slash + 1 : host_path.c_str();
}

HostPath joined(const HostPath& dir, const char* part) {
    HostPath p = dir;
    join_into(&p, part, std::strlen(part));
    return p;
}

namespace {

// stat_existing and lstat_existing: the name as spelt first, then resolved.
bool status_existing(const char* dos_name, struct stat* st, int (*status)(const char*, struct stat*)) {
    std::lock_guard<std::recursive_mutex> held(g_listing_lock);
    HostPath spelt = converted(dos_name);
    // In the directory last listed, the listing (made current) tells an
    // entry that is not there with no look at the name.
    HostPath dir_spelt = directory_of(spelt);
    const char* spelling = nullptr;
    if (listing_of(dir_spelt) && make_current(dir_spelt) &&
        listed(dir_spelt, last_part(spelt), &spelling) == Listed::absent) {
        return false;
    }
    if (status(spelt.c_str(), st) == 0) return true;
    // Not there as spelt: the directory is resolved and the last part
    // matched ignoring case. An entry of exactly that name was looked at
    // already (for stat: it can only be a link that leads nowhere).
    Split s;
    HostPath dir;
    if (!resolve_folder(dos_name, &s, &dir)) return false;
    const char* m = match_in(dir, s.name.text + s.last);
    if (!m) return false;
    HostPath resolved = joined(dir, m);
    return resolved != spelt && status(resolved.c_str(), st) == 0;
}

}  // namespace

bool stat_existing(const char* dos_name, struct stat* st) { return status_existing(dos_name, st, stat_path); }

bool lstat_existing(const char* dos_name, struct stat* st) { return status_existing(dos_name, st, lstat_path); }

HostPath resolve_existing(const char* dos_name) {
    std::lock_guard<std::recursive_mutex> held(g_listing_lock);
    Split s;
    split(dos_name, &s);
    HostPath out;
    if (!resolve_parts(s, s.count, &out) || out.empty()) return converted(dos_name);
    return out;
}

namespace {

// The folder of the name spelt_on_disk spelt last.
HostPath g_spelt_dir;

}  // namespace

HostPath spelt_on_disk(const char* dos_name, FileKey* folder) {
    std::lock_guard<std::recursive_mutex> held(g_listing_lock);
    *folder = FileKey{};
    HostPath spelt = converted(dos_name);
    HostPath dir = directory_of(spelt);
    // The listing answers for its own folder. It is made that of the name's
    // folder when there is none yet, or when the name before was in the same
    // folder: a run of names in one folder then costs one listing and no
    // call for each name, and names that go from folder to folder do not
    // read a folder each. Otherwise the name is resolved, which tells an
    // entry spelt as given by one look at it.
    bool run_in_dir = dir == g_spelt_dir;
    g_spelt_dir = dir;
    const char* spelling = nullptr;
    if ((!g_listing.valid || listing_of(dir) || run_in_dir) && make_current(dir)) {
        Listed found = listed(dir, last_part(spelt), &spelling);
        if ((found == Listed::as_spelt || found == Listed::spelt_otherwise) && std::strchr(spelt.c_str(), '/')) {
            struct stat st = {};
            st.st_dev = g_listing.dev;
            st.st_ino = g_listing.ino;
            key_of(st, folder);
        }
        switch (found) {
        case Listed::absent:
        case Listed::as_spelt: return spelt;
        case Listed::spelt_otherwise: {
            HostPath p = spelt;
            p.cut(static_cast<size_t>(last_part(spelt) - spelt.c_str()));
            p.append(spelling);
            return p;
        }
        case Listed::unknown: break;
        }
    }
    return resolve_existing(dos_name);
}

HostPath resolve_for_create(const char* dos_name) {
    std::lock_guard<std::recursive_mutex> held(g_listing_lock);
    Split s;
    HostPath dir;
    if (!resolve_folder(dos_name, &s, &dir)) return converted(dos_name);
    const char* last = s.name.text + s.last;
    HostPath exact = joined(dir, last);
    const char* spelling = nullptr;
    switch (listed(dir, last, &spelling)) {
    case Listed::absent:
    case Listed::as_spelt: return exact;
    case Listed::spelt_otherwise: return joined(dir, spelling);
    case Listed::unknown: break;
    }
    if (exists(exact)) return exact;
    const char* m = match_in(dir, last);
    return m ? joined(dir, m) : exact;
}

HostPath resolve_for_new(const char* dos_name) {
    std::lock_guard<std::recursive_mutex> held(g_listing_lock);
    Split s;
    HostPath dir;
    if (!resolve_folder(dos_name, &s, &dir)) return converted(dos_name);
    return joined(dir, s.name.text + s.last);
}

bool listed_absent(const HostPath& host_path) {
    std::lock_guard<std::recursive_mutex> held(g_listing_lock);
    const char* spelling = nullptr;
    return listed(directory_of(host_path), last_part(host_path), &spelling) == Listed::absent;
}

void note_created(const HostPath& host_path, bool renamed_next) {
    std::lock_guard<std::recursive_mutex> held(g_listing_lock);
    HostPath dir = directory_of(host_path);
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

void note_changed(const HostPath& host_path) {
    std::lock_guard<std::recursive_mutex> held(g_listing_lock);
    if (g_listing.valid && g_listing.dir == directory_of(host_path)) g_listing.checked = false;
}

void note_renamed(const HostPath& from, const HostPath& to) {
    std::lock_guard<std::recursive_mutex> held(g_listing_lock);
    HostPath dir = directory_of(to);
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
    const char* old_name = last_part(from);
    ListedName* e = find_listed(old_name, std::strlen(old_name));
    if (!e || e->state != NameState::one || std::strcmp(g_listing.names + e->at, old_name) != 0) {
        // Not listed, or one of several names that differ only in case: which
        // of them stay is not known here.
        g_listing.valid = false;
        return;
    }
    e->state = NameState::gone;
    add_to_listing(last_part(to));
    g_listing.mtime = st.st_mtim;
    g_listing.checked = false;
}

void forget_listing() {
    std::lock_guard<std::recursive_mutex> held(g_listing_lock);
    g_listing.valid = false;
}

HostPath directory_of(const HostPath& host_path) {
    const char* slash = std::strrchr(host_path.c_str(), '/');
    if (!slash) return HostPath(".");
    if (slash == host_path.c_str()) return HostPath("/");
    HostPath d = host_path;
    d.cut(static_cast<size_t>(slash - host_path.c_str()));
    return d;
}

}  // namespace plat::host
