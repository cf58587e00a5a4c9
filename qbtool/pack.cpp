// qbtool pack: walks folders (symbolic links not followed), reports what
// quilbox -u would do with each file found, and then makes the archive by
// running the library's update over the files, in as many runs of at most
// 511 names as they need, so that the archive is the one quilbox -u makes
// from them. The runs build a scratch archive beside the target, which takes
// the target's place in one step only when it is complete.
#include <algorithm>
#include <cstring>

#include "archive/archive.h"
#include "archive/archive_name.h"
#include "archive/commands.h"
#include "archive/member_packer.h"
#include "archive/name_list.h"
#include "archive/own_files.h"
#include "archive/rebuild.h"
#include "platform/filesys.h"
#include "platform/format.h"
#include "progress.h"
#include "tool.h"

namespace qbt {
namespace {

constexpr uint32_t MAX_FILES = qb::MAX_MEMBERS;  // entries of the walk: no archive holds more members
constexpr uint32_t PATH_POOL_BYTES = 8u << 20;   // the paths of every entry found
constexpr uint16_t MAX_DEPTH = 64;               // folders below each DIR
constexpr const char* SCRATCH_ARCHIVE = "qbpack.$$$";

// What becomes of an entry of the walk.
enum class Fate : uint8_t {
    store,        // a member
    too_large,    // 65,536 bytes or more
    no_block,     // more than the largest memory block, which -u reads a file into
    no_compress,  // 43,688 bytes or more: -u refuses to compress it
    empty,        // nothing to compress: -u refuses it
    unreachable,  // its lowered name, which quilbox opens, leads to another file or none
    own_file,     // the archive, its backup or a scratch file
    unreadable,
    link,
    other,
    folder,
    too_deep,  // a folder below the deepest the walk goes
    repeated,  // a file found before under another path (a folder given twice)
    long_path,
};

struct Entry {
    uint32_t path = 0;                        // offset in the pool
    uint32_t length = 0;                      // the bytes -u stores: the file's length less a final 0x1A
    char part[qb::NAME_PART_CHARS + 1] = {};  // the member name
    Fate fate = Fate::other;
    bool final_eof = false;  // a final 0x1A byte is left out
    uint32_t same_as = 0;    // for a repeated file: the pool offset of its first path
};

struct Pack {
    const Args* args = nullptr;
    qb::Session target;                              // the archive to make
    qb::OwnFiles own;                                // its own files, which the walk passes over
    char scratch_path[qb::MAX_PATH_CHARS + 1] = {};  // where it is built
    Entry entry[MAX_FILES];
    uint32_t count = 0;
    char pool[PATH_POOL_BYTES];
    uint32_t pool_used = 0;
    bool full = false;          // more entries than the table holds
    uint32_t order[MAX_FILES];  // stored entries by member name, then path
    uint32_t stored = 0;
};

const char* path_of(const Pack& p, const Entry& e) { return p.pool + e.path; }

void lower_into(char* out, const char* text) {
    size_t i = 0;
    for (; text[i]; ++i) out[i] = (text[i] >= 'A' && text[i] <= 'Z') ? static_cast<char>(text[i] + 32) : text[i];
    out[i] = '\0';
}

Entry* add_entry(Pack* p, const char* path) {
    size_t n = std::strlen(path) + 1;
    if (p->count == MAX_FILES || p->pool_used + n > PATH_POOL_BYTES) {
        p->full = true;
        return nullptr;
    }
    Entry* e = &p->entry[p->count++];
    *e = Entry{};
    e->path = p->pool_used;
    std::memcpy(p->pool + p->pool_used, path, n);
    p->pool_used += static_cast<uint32_t>(n);
    return e;
}

// Settles what -u would do with the regular file at path.
void settle_file(Pack* p, Entry* e, const char* path) {
    char lowered[PATH_CHARS];
    lower_into(lowered, path);
    qb::file_name_part(lowered, e->part);
    if (std::strcmp(lowered, path) != 0 && !plat::fs_same_file(lowered, path)) {
        e->fate = Fate::unreachable;
        return;
    }
    plat::FileKey key;
    if ((plat::fs_key(lowered, &key) && qb::own_file_kind(p->target, p->own, key, lowered) >= 0) ||
        plat::fs_same_file(path, p->scratch_path)) {
        e->fate = Fate::own_file;
        return;
    }
    plat::File* f = plat::file_open(path, plat::OpenMode::read);
    uint32_t full = 0;
    if (!f || !plat::file_length(f, &full) || !qb::content_length(f, &e->length)) {
        plat::file_close(f);
        e->fate = Fate::unreadable;
        return;
    }
    plat::file_close(f);
    e->final_eof = e->length != full;
    bool compress = !p->args->store;
    if (e->length > qb::MAX_MEMBER_BYTES) {
        e->fate = Fate::too_large;
    } else if (e->length > plat::MAX_BLOCK_BYTES) {
        e->fate = Fate::no_block;
    } else if (compress && e->length == 0) {
        e->fate = Fate::empty;
    } else if (compress && qb::compression_capacity(e->length) < e->length) {
        e->fate = Fate::no_compress;
    } else {
        e->fate = Fate::store;
    }
}

// Adds the entries below folder, and below its folders in turn.
void walk(Pack* p, const char* folder, uint16_t depth) {
    plat::DirScan* scan = plat::fs_open_scan(folder);
    if (!scan) {
        Entry* e = add_entry(p, folder);
        if (e) e->fate = Fate::unreadable;
        return;
    }
    uint32_t first = p->count;
    static plat::DirItem item;
    bool failed = false;
    char path[PATH_CHARS];
    while (plat::fs_next_entry(scan, &item, &failed)) {
        bool fits = join_path(path, folder, item.name);
        Entry* e = add_entry(p, fits ? path : folder);
        if (!e) break;
        if (!fits) {
            e->fate = Fate::long_path;
        } else if (item.kind == plat::EntryKind::file) {
            settle_file(p, e, path);
        } else if (item.kind == plat::EntryKind::directory) {
            e->fate = depth < MAX_DEPTH ? Fate::folder : Fate::too_deep;
        } else {
            e->fate = item.kind == plat::EntryKind::link ? Fate::link : Fate::other;
        }
    }
    plat::fs_close_scan(scan);
    if (failed) {
        Entry* e = add_entry(p, folder);
        if (e) e->fate = Fate::unreadable;
    }
    uint32_t end = p->count;
    for (uint32_t i = first; i < end; ++i) {
        if (p->entry[i].fate != Fate::folder) continue;
        char sub[PATH_CHARS];
        std::memcpy(sub, path_of(*p, p->entry[i]), std::strlen(path_of(*p, p->entry[i])) + 1);
        walk(p, sub, static_cast<uint16_t>(depth + 1));
    }
}

void say(const char* path, const char* text) { plat::con_printf(plat::Stream::out, "%s: %s\n", path, text); }

// The report of one entry, when -u would not simply store it under its own name.
// Returns true when a regular file is left out.
bool report_entry(const Pack& p, const Entry& e) {
    const char* path = path_of(p, e);
    char text[96];
    char size[16];
    switch (e.fate) {
    case Fate::store: {
        const char* base = path;
        for (const char* q = path; *q; ++q) {
            if (*q == '/' || *q == '\\') base = q + 1;
        }
        if (std::strcmp(base, e.part) != 0) {
            plat::fmt_format(text, sizeof text, "stored as %s", e.part);
            say(path, text);
        }
        if (e.final_eof) say(path, "its final 0x1A byte is left out, as quilbox -u does");
        return false;
    }
    case Fate::too_large:
        plat::fmt_format(text, sizeof text, "too large to store (%s bytes; a member holds at most 65,535)",
                         grouped(e.length, size));
        say(path, text);
        return true;
    case Fate::no_block:
        plat::fmt_format(text, sizeof text,
                         "too large for the memory block quilbox -u reads it into (%s bytes; at most 65,520)",
                         grouped(e.length, size));
        say(path, text);
        return true;
    case Fate::no_compress:
        plat::fmt_format(text, sizeof text, "too large to compress (%s bytes; 43,688 or more); --store keeps it",
                         grouped(e.length, size));
        say(path, text);
        return true;
    case Fate::empty: say(path, "empty: quilbox -u compresses no empty file; --store keeps it"); return true;
    case Fate::unreachable:
        say(path, "quilbox opens it by its lowered name, which leads to another file or none; left out");
        return true;
    case Fate::own_file: say(path, "the archive, its backup or a scratch file; left out"); return false;
    case Fate::unreadable: say(path, "cannot be read; left out"); return true;
    case Fate::long_path: say(path, "holds an entry whose path is too long; left out"); return true;
    case Fate::too_deep: say(path, "a folder deeper than 64 levels; not walked"); return true;
    case Fate::link: say(path, "a symbolic link; not followed"); return false;
    case Fate::other: say(path, "not a regular file; left out"); return false;
    case Fate::repeated:
        plat::fmt_format(text, sizeof text, "the same file as %s; stored once", p.pool + e.same_as);
        say(path, text);
        return false;
    case Fate::folder: return false;
    }
    return false;
}

// Puts the stored entries in order: by member name, then by path.
void sort_stored(Pack* p) {
    p->stored = 0;
    for (uint32_t i = 0; i < p->count; ++i) {
        if (p->entry[i].fate == Fate::store) p->order[p->stored++] = i;
    }
    std::sort(p->order, p->order + p->stored, [p](uint32_t a, uint32_t b) {
        int c = std::strcmp(p->entry[a].part, p->entry[b].part);
        return c != 0 ? c < 0 : std::strcmp(path_of(*p, p->entry[a]), path_of(*p, p->entry[b])) < 0;
    });
}

// The end of the stored entries, from order[i] on, that share its member name.
uint32_t same_name_end(const Pack& p, uint32_t i) {
    uint32_t j = i + 1;
    while (j < p.stored && std::strcmp(p.entry[p.order[i]].part, p.entry[p.order[j]].part) == 0) ++j;
    return j;
}

// Marks a file met again under another path (the same member name, the same
// file) as repeated, so that it is stored once.
void mark_repeats(Pack* p) {
    sort_stored(p);
    for (uint32_t i = 0; i < p->stored; ++i) {
        Entry& e = p->entry[p->order[i]];
        for (uint32_t j = i; j > 0 && std::strcmp(p->entry[p->order[j - 1]].part, e.part) == 0; --j) {
            const Entry& first = p->entry[p->order[j - 1]];
            if (first.fate == Fate::store && plat::fs_same_file(path_of(*p, first), path_of(*p, e))) {
                e.fate = Fate::repeated;
                e.same_as = first.path;
                break;
            }
        }
    }
}

// Reports every member name that two or more stored files share, leaving
// the stored entries in order. Returns the number of such names.
uint32_t find_collisions(Pack* p) {
    sort_stored(p);
    uint32_t names = 0;
    for (uint32_t i = 0; i < p->stored;) {
        uint32_t j = same_name_end(*p, i);
        if (j - i > 1) {
            ++names;
            plat::con_printf(plat::Stream::out, "%s: %u files have this member name:", p->entry[p->order[i]].part,
                             j - i);
            for (uint32_t k = i; k < j; ++k) {
                plat::con_printf(plat::Stream::out, " %s", path_of(*p, p->entry[p->order[k]]));
            }
            plat::con_puts(plat::Stream::out, "\n");
        }
        i = j;
    }
    return names;
}

// Runs the library's update over order[from, to) on the scratch archive, as
// quilbox -uq would with those names. False when the update failed.
bool run_update(Pack* p, const qb::Session& scratch, uint32_t from, uint32_t to, bool first_run) {
    static const char* paths[qb::MAX_NAMES];
    static qb::NameList names;
    qb::init_name_list(&names);
    uint32_t n = 0;
    for (uint32_t k = from; k < to; ++k) paths[n++] = p->pool + p->entry[p->order[k]].path;
    if (qb::append_names(&names, paths, n) != qb::NameResult::ok) return false;
    qb::sort_names(&names);
    qb::remove_duplicate_names(&names);
    qb::Session s = scratch;
    s.names = &names;
    plat::File* archive = nullptr;
    if (!first_run) {
        archive = plat::file_open(s.archive_path, plat::OpenMode::update);
        if (!archive || qb::detect_layout(archive, &s.tail_fill) != qb::Layout::current) {
            plat::file_close(archive);
            return false;
        }
    }
    return qb::update_archive(s, archive) == 0;
}

// Builds the archive in runs of at most 511 names, never parting the files
// of one member name (a later run would replace them), and puts it in place.
bool build(Pack* p, Progress* progress) {
    qb::Session scratch = p->target;
    scratch.quiet = true;
    scratch.no_backup = true;
    scratch.compress_members = !p->args->store;
    std::memcpy(scratch.archive_path, p->scratch_path, sizeof scratch.archive_path);
    plat::fs_remove(scratch.archive_path);
    uint32_t from = 0;
    uint32_t runs = 0;
    bool ok = true;
    while (ok && from < p->stored) {
        uint32_t to = from;
        while (to < p->stored) {
            uint32_t group_end = same_name_end(*p, to);
            if (group_end - from > qb::MAX_NAMES) break;
            to = group_end;
        }
        if (to == from) {
            progress_hide(progress);
            complain(p->args->command, "more than %u files have the member name %s; no run can hold them",
                     qb::MAX_NAMES, p->entry[p->order[from]].part);
            ok = false;
            break;
        }
        ok = run_update(p, scratch, from, to, runs == 0);
        for (uint32_t k = from; k < to; ++k) progress_step(progress, p->entry[p->order[k]].length);
        from = to;
        ++runs;
    }
    progress_hide(progress);
    // Every file went in, or the files changed under the runs: the count tells.
    plat::File* built = ok ? plat::file_open(scratch.archive_path, plat::OpenMode::read) : nullptr;
    uint32_t tail_fill = 0;
    uint16_t members = 0;
    if (built && (qb::detect_layout(built, &tail_fill) != qb::Layout::current ||
                  !qb::open_directory(built, tail_fill, &members) || members != p->stored)) {
        complain(p->args->command, "the archive holds %u members where %u were stored; files changed while packing?",
                 members, p->stored);
        ok = false;
    }
    if (!ok || !built) {
        if (ok) complain(p->args->command, "the scratch archive %s cannot be read", scratch.archive_path);
        plat::file_close(built);
        plat::fs_remove(scratch.archive_path);
        complain(p->args->command, "nothing was written; %s is as it was", p->target.archive_path);
        return false;
    }
    return qb::install_archive(p->target, built, scratch.archive_path);
}

}  // namespace

int run_pack(const Args& a) {
    static Pack p;
    p.args = &a;
    p.count = 0;
    p.pool_used = 0;
    p.full = false;
    p.target = qb::Session{};
    if (!qb::set_archive_path(a.operand[0], &p.target)) {
        complain(a.command, "the archive name %s is longer than %d characters", a.operand[0], qb::MAX_PATH_CHARS);
        return EXIT_USAGE;
    }
    p.target.quiet = true;
    char scratch[PATH_CHARS];
    if (!join_path(scratch, p.target.archive_dir, SCRATCH_ARCHIVE) || std::strlen(scratch) > qb::MAX_PATH_CHARS) {
        complain(a.command, "the folder of %s has too long a name for the scratch archive", p.target.archive_path);
        return EXIT_USAGE;
    }
    std::memcpy(p.scratch_path, scratch, std::strlen(scratch) + 1);
    qb::find_own_files(p.target, &p.own);
    for (uint16_t k = 1; k < a.count; ++k) {
        plat::FileStatus st;
        if (!plat::fs_status(a.operand[k], &st) || !st.is_directory) {
            complain(a.command, "%s is not a folder", a.operand[k]);
            return EXIT_USAGE;
        }
        walk(&p, a.operand[k], 0);
    }
    if (p.full) {
        complain(a.command, "more files than one archive can hold (%u) or than qbtool keeps track of", MAX_FILES);
        return EXIT_PROBLEM;
    }
    mark_repeats(&p);
    std::sort(p.entry, p.entry + p.count,
              [](const Entry& x, const Entry& y) { return std::strcmp(path_of(p, x), path_of(p, y)) < 0; });
    bool left_out = false;
    uint32_t files = 0;
    uint32_t bytes = 0;
    for (uint32_t i = 0; i < p.count; ++i) {
        left_out = report_entry(p, p.entry[i]) || left_out;
        if (p.entry[i].fate == Fate::store) {
            ++files;
            bytes += p.entry[i].length;
        }
    }
    uint32_t collisions = find_collisions(&p);
    char size[16];
    plat::con_printf(plat::Stream::out, "%u file%s, %s bytes, to be stored in %s", files, files == 1 ? "" : "s",
                     grouped(bytes, size), p.target.archive_path);
    if (collisions)
        plat::con_printf(plat::Stream::out, "; %u member name%s shared", collisions, collisions == 1 ? "" : "s");
    plat::con_puts(plat::Stream::out, "\n");
    if (collisions && !a.allow_duplicates) {
        complain(a.command, "names collide, so nothing was written (--allow-duplicates stores them all)");
        return EXIT_PROBLEM;
    }
    if (files == 0) {
        complain(a.command, "no file to store; nothing was written");
        return EXIT_PROBLEM;
    }
    if (a.dry_run) return left_out ? EXIT_PROBLEM : EXIT_OK;
    Progress progress;
    progress_begin(&progress, "pack", files);
    if (!build(&p, &progress)) return EXIT_PROBLEM;
    return left_out ? EXIT_PROBLEM : EXIT_OK;
}

}  // namespace qbt
