// qbtool pack --flat: walks folders (symbolic links not followed, each
// folder's entries in name order) and writes the archive of every regular
// file found in one pass, with no index: the files in member-name order
// (files of one member name in the order the walk found them), compressed
// on the workers while the main thread reads ahead and writes. The archive
// is built through the rebuild's writer, as the update builds one, and takes
// the target's place in one step only when it is whole. With at most 511
// files of distinct member names it is byte for byte what quilbox -u makes
// from the same files.
#include <algorithm>
#include <cstdarg>
#include <cstring>

#include "archive/format/archive.h"
#include "archive/names/archive_name.h"
#include "archive/run/classify.h"
#include "archive/run/file_ahead.h"
#include "archive/run/member_packer.h"
#include "archive/run/name_list.h"
#include "archive/names/own_files.h"
#include "archive/names/plain_name.h"
#include "archive/run/prefetcher.h"
#include "archive/run/rebuild.h"
#include "platform/filesys.h"
#include "platform/format.h"
#include "platform/interrupt.h"
#include "platform/large_memory.h"
#include "platform/tree.h"
#include "platform/whole_file.h"
#include "pack.h"
#include "progress.h"
#include "tool.h"

namespace qbt {
namespace {

constexpr uint32_t MAX_FILES = qb::MAX_MEMBERS;  // no archive holds more members
constexpr uint32_t PATH_POOL_BYTES = MAX_FILES * PATH_CHARS;
constexpr uint32_t MAX_PENDING = 2u * MAX_FILES;  // entries of the folders being walked, at all depths
constexpr uint32_t PENDING_NAME_BYTES = 8u << 20;
constexpr uint16_t MAX_DEPTH = 64;  // folders below each DIR

// The types of the tables below have no initialisers: the tables are taken
// whole from the system, as yet untouched, and their pages are touched only
// as they are used.

// A regular file the walk found and pack means to store.
struct Found {
    uint32_t path;                       // offset in the path pool
    uint32_t top;                        // the bytes of the path that name the folder the walk began at
    uint32_t size;                       // bytes, when the walk saw it
    char part[qb::NAME_PART_CHARS + 1];  // the member name
    plat::FileKey key;
    bool repeated;     // the same file as one found before under the same member name
    uint32_t same_as;  // for a repeated file: the pool offset of its first path
};

// An entry of a folder being walked, held until the folder's entries are sorted.
struct Pending {
    uint32_t name;  // offset in pending_names
    plat::EntryKind kind;
    uint64_t size_bytes;
    plat::FileKey key;
};

// A run's tables, as large as the most members an archive holds.
struct Tables {
    Found found[MAX_FILES];
    char pool[PATH_POOL_BYTES];
    uint32_t order[MAX_FILES];  // the files to store by member name, then walk order
    Pending pending[MAX_PENDING];
    char pending_names[PENDING_NAME_BYTES];
};

struct Pack {
    const Args* args = nullptr;
    const PathList* paths = nullptr;
    Tables* t = nullptr;
    qb::Session target;  // the archive to make
    qb::OwnFiles own;    // its own files, which the walk passes over
    bool had_archive = false;
    Progress progress;
    bool left_out = false;  // a file or folder that should have gone in did not
    uint32_t count = 0;     // files found
    uint32_t top_bytes = 0;  // the length of the folder being walked, as spelt on the disk
    uint32_t pool_used = 0;
    uint32_t stored = 0;  // files to store, in order
    uint32_t pending_used = 0;
    uint32_t pending_names_used = 0;
    uint16_t members = 0;  // written
};

const char* path_of(const Pack& p, uint32_t i) { return p.t->pool + p.t->found[p.t->order[i]].path; }

void say(Pack* p, const char* path, const char* format, ...) __attribute__((format(printf, 3, 4)));
void say(Pack* p, const char* path, const char* format, ...) {
    char text[PATH_CHARS * 4 + 128];
    va_list args;
    va_start(args, format);
    plat::fmt_vformat(text, sizeof text, format, args);
    va_end(args);
    char shown[PATH_CHARS * 4 + 8];
    progress_hide(&p->progress);
    plat::con_printf(plat::Stream::out, "%s: %s\n", shown_path(path, shown, sizeof shown), text);
}

void lower_into(char* out, const char* text) {
    size_t i = 0;
    for (; text[i]; ++i) out[i] = (text[i] >= 'A' && text[i] <= 'Z') ? static_cast<char>(text[i] + 32) : text[i];
    out[i] = '\0';
}

// Whether a file of this many bytes can be a member: every file a member
// can hold is stored, compressed where the codec can take it, else as it is.
bool storable(uint64_t length) {
    return length <= 0xFFFFFFFFu &&
           qb::length_verdict(static_cast<uint32_t>(length), false) == qb::FileVerdict::store_as_is;
}

// Whether a file the walk found is one of pack's own or of another run's:
// the archive, its backup, quilbox's scratch files, or a whole-file
// temporary, which another run may be writing now.
bool own_file(const Pack& p, const char* path, const plat::FileKey& key) {
    return qb::own_file_kind(p.target, p.own, key, path) >= 0 || plat::is_whole_file_temp(qb::file_name_start(path));
}

// Settles a regular file the walk found: reported and left out, or kept for the build.
void take_file(Pack* p, const char* path, const Pending& item) {
    char lowered[PATH_CHARS];
    lower_into(lowered, path);
    char part[qb::NAME_PART_CHARS + 1];
    qb::file_name_part(lowered, part);
    char size[16], limit[16];
    if (own_file(*p, path, item.key)) {
        say(p, path, "the archive, its backup or a scratch file; left out");
    } else if (!qb::is_plain_file_name(part)) {
        char shown[SHOWN_NAME_CHARS];
        say(p, path, "its member name %s is not a plain file name; left out", shown_name(part, shown));
        p->left_out = true;
    } else if (!storable(item.size_bytes)) {
        uint32_t length = item.size_bytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(item.size_bytes);
        if (qb::length_verdict(length, false) == qb::FileVerdict::too_large) {
            say(p, path, "too large to store (%s bytes; a member holds at most %s)", grouped(length, size),
                grouped(qb::MAX_MEMBER_BYTES, limit));
        } else {
            say(p, path, "too large for the memory block a member is read into (%s bytes; at most %s)",
                grouped(length, size), grouped(plat::MAX_BLOCK_BYTES, limit));
        }
        p->left_out = true;
    } else if (p->count == MAX_FILES) {
        say(p, path, "more files than an archive holds (%s); left out", grouped(MAX_FILES, limit));
        p->left_out = true;
    } else {
        if (std::strcmp(qb::file_name_start(path), part) != 0) say(p, path, "stored under the member name %s", part);
        size_t n = std::strlen(path) + 1;
        Found* f = &p->t->found[p->count++];
        *f = Found{};
        f->path = p->pool_used;
        f->top = p->top_bytes;
        std::memcpy(p->t->pool + p->pool_used, path, n);
        p->pool_used += static_cast<uint32_t>(n);
        std::memcpy(f->part, part, sizeof part);
        f->key = item.key;
        f->size = static_cast<uint32_t>(item.size_bytes);
        progress_step(&p->progress, 0);
    }
}

bool read_folder(Pack* p, plat::DirScan* scan) {
    plat::DirItem item;
    bool failed = false;
    while (plat::fs_next_entry(scan, &item, &failed)) {
        size_t n = std::strlen(item.name) + 1;
        if (p->pending_used == MAX_PENDING || p->pending_names_used + n > PENDING_NAME_BYTES) return false;
        Pending* e = &p->t->pending[p->pending_used++];
        e->name = p->pending_names_used;
        e->kind = item.kind;
        e->size_bytes = item.size_bytes;
        e->key = item.key;
        std::memcpy(p->t->pending_names + p->pending_names_used, item.name, n);
        p->pending_names_used += static_cast<uint32_t>(n);
    }
    return !failed;
}

// Walks the folder open as scan, whose path is folder: its entries in name
// order, each folder among them where it stands in that order.
void walk(Pack* p, plat::DirScan* scan, const char* folder, uint16_t depth) {
    uint32_t first = p->pending_used;
    uint32_t names_first = p->pending_names_used;
    if (!read_folder(p, scan)) {
        say(p, folder, "cannot be read whole; what could be read is stored");
        p->left_out = true;
    }
    uint32_t end = p->pending_used;
    const char* names = p->t->pending_names;
    std::sort(p->t->pending + first, p->t->pending + end,
              [names](const Pending& a, const Pending& b) { return std::strcmp(names + a.name, names + b.name) < 0; });
    for (uint32_t i = first; i < end; ++i) {
        const Pending& item = p->t->pending[i];
        const char* name = names + item.name;
        char path[PATH_CHARS];
        if (!join_path(path, folder, name)) {
            say(p, folder, "holds an entry whose path is too long; left out");
            p->left_out = true;
            continue;
        }
        switch (item.kind) {
        case plat::EntryKind::file: take_file(p, path, item); break;
        case plat::EntryKind::link: say(p, path, "a symbolic link; not followed"); break;
        case plat::EntryKind::other:
            say(p, path, "not a regular file; left out");
            p->left_out = true;
            break;
        case plat::EntryKind::directory: {
            if (depth == MAX_DEPTH) {
                say(p, path, "a folder deeper than %u levels; not walked", MAX_DEPTH);
                p->left_out = true;
                break;
            }
            plat::DirScan* sub = plat::fs_open_subscan(scan, name);
            if (!sub) {
                say(p, path, "cannot be read; left out");
                p->left_out = true;
                break;
            }
            walk(p, sub, path, static_cast<uint16_t>(depth + 1));
            plat::fs_close_scan(sub);
            break;
        }
        }
    }
    p->pending_used = first;
    p->pending_names_used = names_first;
}

int compare_keys(const plat::FileKey& a, const plat::FileKey& b) {
    if (a.length != b.length) return a.length < b.length ? -1 : 1;
    return std::memcmp(a.bytes, b.bytes, a.length);
}

// Finds the files met again under another path of the same member name (a
// folder given twice, a second link to the file) and reports them in the
// order of the walk: each is stored once. Uses order as room for the sort by
// key.
void drop_repeats(Pack* p) {
    for (uint32_t i = 0; i < p->count; ++i) p->t->order[i] = i;
    std::sort(p->t->order, p->t->order + p->count, [p](uint32_t a, uint32_t b) {
        int c = compare_keys(p->t->found[a].key, p->t->found[b].key);
        if (c == 0) c = std::strcmp(p->t->found[a].part, p->t->found[b].part);
        return c != 0 ? c < 0 : a < b;
    });
    for (uint32_t i = 1; i < p->count; ++i) {
        const Found& before = p->t->found[p->t->order[i - 1]];
        Found& e = p->t->found[p->t->order[i]];
        if (compare_keys(before.key, e.key) != 0 || std::strcmp(before.part, e.part) != 0) continue;
        e.repeated = true;
        e.same_as = before.repeated ? before.same_as : before.path;
    }
    for (uint32_t i = 0; i < p->count; ++i) {
        if (p->t->found[i].repeated)
            say(p, p->t->pool + p->t->found[i].path, "the same file as %s; stored once",
                p->t->pool + p->t->found[i].same_as);
    }
}

// Puts the files to store in the order of the archive: by member name,
// those of one name in the order the walk found them.
void sort_stored(Pack* p) {
    p->stored = 0;
    for (uint32_t i = 0; i < p->count; ++i) {
        if (!p->t->found[i].repeated) p->t->order[p->stored++] = i;
    }
    std::sort(p->t->order, p->t->order + p->stored, [p](uint32_t a, uint32_t b) {
        int c = std::strcmp(p->t->found[a].part, p->t->found[b].part);
        return c != 0 ? c < 0 : a < b;
    });
}

// The end of the stored files, from order[i] on, that share its member name.
uint32_t same_name_end(const Pack& p, uint32_t i) {
    uint32_t j = i + 1;
    while (j < p.stored && std::strcmp(p.t->found[p.t->order[i]].part, p.t->found[p.t->order[j]].part) == 0) ++j;
    return j;
}

struct Shared {
    uint32_t names = 0;  // member names that two or more files have
    uint32_t files = 0;  // the files that have them
};

// Counts the shared member names; with print set, one line for each names
// its files.
Shared find_shared(Pack* p, bool print) {
    Shared sh;
    for (uint32_t i = 0; i < p->stored;) {
        uint32_t j = same_name_end(*p, i);
        if (j - i > 1) {
            ++sh.names;
            sh.files += j - i;
            if (print) {
                char shown[PATH_CHARS * 4 + 8];
                plat::con_printf(plat::Stream::out,
                                 "%s: %u files have this member name:", p->t->found[p->t->order[i]].part, j - i);
                for (uint32_t k = i; k < j; ++k)
                    plat::con_printf(plat::Stream::out, " %s", shown_path(path_of(*p, k), shown, sizeof shown));
                plat::con_puts(plat::Stream::out, "\n");
            }
        }
        i = j;
    }
    return sh;
}

// Says that the run ends with nothing written, and how the target stands.
int nothing_written(const Pack& p, const char* why) {
    if (p.had_archive) {
        complain(p.args->command, "%s; %s is as it was", why, p.target.names.path);
    } else {
        complain(p.args->command, "%s; no archive was made", why);
    }
    return EXIT_PROBLEM;
}

// Opens the k-th file of the order to store and measures it as quilbox -u
// does: its length less a final 0x1A byte in *length, the file's own in
// *full. Null, with *why saying what became of it, when it cannot be
// stored; nothing blocks on a name that has become a pipe or a device since
// the walk.
plat::File* open_to_store(const Pack& p, uint32_t k, uint32_t* length, uint32_t* full, const char** why) {
    plat::FileError err = plat::FileError::none;
    const Found& found = p.t->found[p.t->order[k]];
    plat::File* f = plat::fs_open_walked(path_of(p, k), found.top, found.key, &err);
    if (!f) {
        *why = not_opened_after_walk(err);
        return nullptr;
    }
    if (!plat::file_length(f, full) || !qb::content_length(f, length)) {
        *why = "cannot be read; left out";
    } else if (!storable(*length)) {
        *why = "grew too large to store while packing; left out";
    } else {
        return f;
    }
    plat::file_close(f);
    return nullptr;
}

// The build: the new archive being written through the rebuild's scratch
// files, its records in the order of its data, which is the order of their
// names.
struct Build {
    Pack* p = nullptr;
    qb::Rebuild rb;
    qb::Compression compress = qb::Compression::wrapped;
};

// Hands a file to a worker to open, read one version of (read_version) and
// compress ahead of its turn. What cannot be had then is tried again, and
// reported, at the turn.
bool read_file_ahead(void* build, uint16_t k, qb::FileAhead* a) {
    const Build& b = *static_cast<const Build*>(build);
    const Found& found = b.p->t->found[b.p->t->order[k]];
    a->start_path(path_of(*b.p, k), found.top, found.key, qb::Measure::content, b.compress);
    return true;
}

// Stores the k-th file of the order. False when the scratch archive could
// not be written (the build stops); a file that cannot be stored is
// reported, left out and the build goes on.
bool store_one(Build* b, uint16_t k, qb::Prefetcher<qb::FileAhead>* ahead) {
    Pack* p = b->p;
    const char* path = path_of(*p, k);
    qb::FileAhead* a = ahead->take(k);
    if (a) a->wait();
    uint32_t length = 0;
    uint32_t full = 0;
    const char* why = nullptr;
    plat::File* f = nullptr;
    bool held = a && a->pack.holds();
    if (held) {
        length = a->check.length;
        full = a->full_length;
    } else {
        f = open_to_store(*p, k, &length, &full, &why);
    }
    ahead->advance(k);
    if (!held && !f) {
        say(p, path, "%s", why);
        p->left_out = true;
        return true;
    }
    qb::PackedMember m;
    qb::PackResult r = qb::file_at_turn(a, b->compress, qb::Unpacked::store, &m, [&](qb::PackedMember* into) {
        qb::PackResult read = qb::read_version(f, qb::Measure::content, &length, into);
        // A version read once more has a length of its own.
        if (!plat::file_length(f, &full)) full = length;
        return read;
    });
    bool read_failed = held ? a->read_failed : plat::file_error(f) != plat::FileError::none;
    plat::file_close(f);
    if (r != qb::PackResult::ok) {
        say(p, path, "%s", packing_failure(r, read_failed));
        p->left_out = true;
        return true;
    }
    if (length != full) say(p, path, "its final 0x1A byte is left out, as quilbox -u does");
    qb::DirEntry e;
    qb::set_entry_name(&e, p->t->found[p->t->order[k]].part);
    e.type = m.type;
    bool written = qb::store_member(&b->rb, e, m.bytes(), m.size);
    qb::release_member(&m);
    if (!written) return false;
    ++p->members;
    progress_step(&p->progress, length);
    return true;
}

// Stores the files of the order, until the last or a write of the scratch
// archive that failed (false).
bool store_all(Build* b) {
    qb::Prefetcher<qb::FileAhead> ahead(static_cast<uint16_t>(b->p->stored), plat::jobs_ahead(), read_file_ahead, b);
    for (uint32_t k = 0; k < b->p->stored; ++k) {
        if (!store_one(b, static_cast<uint16_t>(k), &ahead)) return false;
    }
    return true;
}

// Builds the archive through the rebuild's scratch files and puts it in
// place. The exit code.
int build(Pack* p) {
    Build b;
    b.p = p;
    b.compress = qb::writers_compression(!p->args->store);
    if (!qb::begin_rebuild(p->target, &b.rb)) return nothing_written(*p, scratch_failure(b.rb));
    progress_begin(&p->progress, "pack", p->stored);
    bool written = store_all(&b);
    progress_hide(&p->progress);
    if (written && p->members == 0) {
        qb::abandon_rebuild(&b.rb);
        return nothing_written(*p, "no file could be stored");
    }
    if (!written) {
        const char* why = qb::failure_text(b.rb.data);
        qb::abandon_rebuild(&b.rb);
        return nothing_written(*p, why);
    }
    if (!qb::complete_rebuild(p->target, &b.rb, nullptr, p->members)) return EXIT_PROBLEM;
    char count[16];
    if (!p->args->quiet) {
        plat::con_printf(plat::Stream::out, "%s member%s written to %s\n", grouped(p->members, count),
                         p->members == 1 ? "" : "s", p->target.names.path);
    }
    return p->left_out ? EXIT_PROBLEM : EXIT_OK;
}

// Walks every folder of the command line, with the count of files found on
// a terminal. Each is walked under its name as spelt on the disk, by which
// the files found below it are opened (fs_open_walked, which resolves no
// case, as a worker may open them).
void walk_all(Pack* p) {
    progress_begin(&p->progress, "pack", 0);
    for (uint32_t k = 0; k < p->paths->count; ++k) {
        char spelt[PATH_CHARS];
        plat::FileKey in;
        const char* folder = plat::fs_spelling(p->paths->path(k), spelt, sizeof spelt, &in) ? spelt : p->paths->path(k);
        p->top_bytes = static_cast<uint32_t>(std::strlen(folder));
        plat::DirScan* scan = plat::fs_open_scan(folder);
        if (!scan) {
            say(p, folder, "cannot be read; left out");
            p->left_out = true;
            continue;
        }
        walk(p, scan, folder, 0);
        plat::fs_close_scan(scan);
    }
    progress_hide(&p->progress);
}

int pack_locked(Pack* p) {
    const Args& a = *p->args;
    char stopped[plat::INTERRUPT_LINE_BYTES];
    if (p->had_archive) {
        plat::fmt_format(stopped, sizeof stopped, "qbtool pack: stopped; %s is as it was\n", p->target.names.path);
    } else {
        plat::fmt_format(stopped, sizeof stopped, "qbtool pack: stopped; no archive was made\n");
    }
    plat::interrupt_set_line(stopped);
    qb::find_own_files(p->target, &p->own);
    walk_all(p);
    drop_repeats(p);
    sort_stored(p);
    Shared shared = find_shared(p, a.unique);
    uint32_t bytes = 0;
    for (uint32_t k = 0; k < p->stored; ++k) bytes += p->t->found[p->t->order[k]].size;
    if (!a.quiet) {
        char size[16];
        char count[16];
        plat::con_printf(plat::Stream::out, "%s file%s, %s bytes, to be stored in %s", grouped(p->stored, count),
                         p->stored == 1 ? "" : "s", grouped(bytes, size), p->target.names.path);
        if (shared.names) {
            char names[16];
            plat::con_printf(plat::Stream::out, "; %s files share %s member name%s%s", grouped(shared.files, count),
                             grouped(shared.names, names), shared.names == 1 ? "" : "s",
                             a.unique ? "" : "; qbtool extract gives each a file");
        }
        plat::con_puts(plat::Stream::out, "\n");
    }
    if (shared.names && a.unique) return nothing_written(*p, "member names are shared and --unique was given");
    if (p->stored == 0) return nothing_written(*p, "no file to store");
    if (a.dry_run) return p->left_out ? EXIT_PROBLEM : EXIT_OK;
    return build(p);
}

}  // namespace

int run_flat_pack(const Args& a, const PathList& paths) {
    Pack p;
    p.args = &a;
    p.paths = &paths;
    ToolReporter reporter;
    reporter.command = a.command;
    p.target.reporter = &reporter;
    if (!qb::set_archive_path(a.operand[0], &p.target.names) || !qb::follow_archive_link(&p.target.names)) {
        complain(a.command, "the archive name %s is longer than %d characters", a.operand[0], qb::MAX_PATH_CHARS);
        return EXIT_USAGE;
    }
    p.target.quiet = true;
    p.target.no_backup = a.no_backup;
    for (uint32_t k = 0; k < paths.count; ++k) {
        plat::FileStatus st;
        if (!plat::fs_status(paths.path(k), &st) && !plat::fs_entry_exists(paths.path(k))) {
            complain(a.command, "%s: no such folder", paths.path(k));
            return EXIT_USAGE;
        }
        if (!st.is_directory) {
            complain(a.command, "%s is not a folder", paths.path(k));
            return EXIT_USAGE;
        }
    }
    plat::FileLock* lock = nullptr;
    if (!lock_archive(a.command, p.target.names.path, plat::LockKind::exclusive, &lock)) return EXIT_PROBLEM;
    plat::FileStatus st;
    p.had_archive = plat::fs_status(p.target.names.path, &st);
    // Taken at run time, not kept in the program's image, so that a limit
    // on the address space fails this run alone and every other command
    // starts under it.
    plat::LargeBlock tables;
    int code = EXIT_PROBLEM;
    if (plat::large_reserve(&tables, sizeof(Tables))) {
        p.t = reinterpret_cast<Tables*>(tables.bytes);
        code = pack_locked(&p);
    } else {
        code = nothing_written(p, "not enough memory for the walk");
    }
    plat::large_release(&tables);
    plat::fs_unlock(lock);
    return code;
}

}  // namespace qbt
