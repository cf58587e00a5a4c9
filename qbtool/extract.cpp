// qbtool extract: the archive's tree given back (extract_tree.cpp) where it
// holds a tree index, and every member outside the tree, or every member of
// an archive without one (and with --flat), written under its own name into
// a folder or to standard output. Members are taken in directory order,
// read record by record, so that upper-case and unsorted members are
// reached too and any count of them is held in bounded memory. Every member
// gets a file: one whose name an earlier member already has (ignoring case,
// as the file system does) gets a name of its own, as does one whose stored
// name is not a plain file name. Every file is made inside DIR, opened once.
#include <cstring>

#include "archive/names/backup.h"
#include "archive/format/member.h"
#include "archive/names/plain_name.h"
#include "archive/run/prefetcher.h"
#include "extract.h"
#include "members.h"
#include "platform/filesys.h"
#include "platform/format.h"
#include "platform/interrupt.h"
#include "tree.h"
#include "workspace.h"

namespace qbt {
namespace {

// What the flat half works on beside the run, in the run's workspace.
struct Flat {
    ExtractRun* run = nullptr;
    Members* members = nullptr;      // the members at their turn
    qb::DirCursor* ahead = nullptr;  // the records of the members read ahead (current layout)
};

// Makes the folder and any of its parents that are missing. False, after
// saying why, when one cannot be made or is not a folder.
bool make_folder(const char* command, const char* folder) {
    char path[PATH_CHARS];
    size_t n = std::strlen(folder);
    if (n == 0) return true;
    if (n >= sizeof path) {
        complain(command, "the folder name %s is too long", folder);
        return false;
    }
    for (size_t i = 1; i <= n; ++i) {
        if (i < n && folder[i] != '/' && folder[i] != '\\') continue;
        std::memcpy(path, folder, i);
        path[i] = '\0';
        if (i >= 2 && path[i - 1] == ':') continue;  // a drive alone
        plat::FileStatus st;
        if (plat::fs_status(path, &st)) {
            if (st.is_directory) continue;
            complain(command, "%s is not a folder", path);
            return false;
        }
        if (!plat::fs_make_directory(path)) {
            complain(command, "cannot make the folder %s", path);
            return false;
        }
    }
    return true;
}

// The plain name for a member whose stored name is not one: the part after
// its last separator (/, \ or a drive's :), without control bytes; empty
// when nothing is left of it but "." or "..".
void cleaned_name(const char* name, char out[qb::ENTRY_NAME_BYTES + 1]) {
    const char* part = name;
    for (const char* p = name; *p; ++p) {
        if (*p == '/' || *p == '\\' || *p == ':') part = p + 1;
    }
    size_t n = 0;
    for (; *part; ++part) {
        unsigned char c = static_cast<unsigned char>(*part);
        if (c >= 0x20 && c != 0x7F) out[n++] = static_cast<char>(c);
    }
    out[n] = '\0';
    if (!qb::is_plain_file_name(out)) out[0] = '\0';
}

// A name of its own for a member of the name in slot base_slot (base, as
// the member has it): the base name cut to make room for "~N", then the
// extension, unlike every name in the set. The search goes on from the last
// N tried for that name, which every later member of it would find taken
// again. The name is added to the set, taken. False when none is free.
bool distinct_name(NameSet* set, uint32_t base_slot, const char* base, char out[qb::ENTRY_NAME_BYTES + 1]) {
    const char* dot = std::strrchr(base, '.');
    size_t stem = dot ? static_cast<size_t>(dot - base) : std::strlen(base);
    size_t ext = dot ? std::strlen(dot) : 0;
    if (ext > 4) ext = 4;
    for (uint32_t k = name_suffix(*set, base_slot) + 1u; k <= 0xFFFF; ++k) {
        char suffix[8];
        size_t s = 0;
        char digits[6];
        size_t nd = 0;
        for (uint32_t v = k; v; v /= 10) digits[nd++] = static_cast<char>('0' + v % 10);
        suffix[s++] = '~';
        while (nd) suffix[s++] = digits[--nd];
        size_t keep = stem < 8 - s ? stem : 8 - s;
        std::memcpy(out, base, keep);
        std::memcpy(out + keep, suffix, s);
        std::memcpy(out + keep + s, dot ? dot : "", ext);
        out[keep + s + ext] = '\0';
        bool found = false;
        uint32_t slot = name_set_find(*set, out, &found);
        if (found) continue;
        name_set_add(set, slot, out, true);
        set_name_suffix(set, base_slot, static_cast<uint16_t>(k));
        return true;
    }
    return false;
}

enum class Given : uint8_t { own, shared, derived, none };

// The name the member's file gets, in out. Every member takes one, selected
// or not, so that the names do not depend on which members are asked for.
Given give_name(NameSet* set, const char* name, char out[qb::ENTRY_NAME_BYTES + 1]) {
    bool found = false;
    if (qb::is_plain_file_name(name)) {
        uint32_t slot = name_set_find(*set, name, &found);
        if (!name_taken(*set, slot)) {
            take_name(set, slot);
            std::memcpy(out, name, qb::ENTRY_NAME_BYTES + 1);
            return Given::own;
        }
        return distinct_name(set, slot, name, out) ? Given::shared : Given::none;
    }
    char cleaned[qb::ENTRY_NAME_BYTES + 1];
    cleaned_name(name, cleaned);
    const char* base = *cleaned ? cleaned : "member";
    uint32_t slot = name_set_find(*set, base, &found);
    if (!found) {
        // "member" itself is never given: the derived names are member~N.
        name_set_add(set, slot, base, true);
        if (*cleaned) {
            std::memcpy(out, cleaned, sizeof cleaned);
            return Given::derived;
        }
    }
    return distinct_name(set, slot, base, out) ? Given::derived : Given::none;
}

// True when the member is one the command line asks for (all of them when
// it names none), marking in matched (when given) each NAME that matches. A
// NAME matches as quilbox matches it, whole and lowered, but with the
// member's letters taken in either case; one that is not a plain file name
// (a folder in it, say) matches nothing.
bool wanted(const Args& a, const char* name, bool* matched) {
    if (a.count == 1) return true;
    bool any = false;
    for (uint16_t k = 1; k < a.count; ++k) {
        const char* n = a.operand[k];
        if (std::strlen(n) <= qb::ENTRY_NAME_BYTES && qb::is_plain_file_name(n) && qb::same_dos_name(n, name)) {
            if (!matched) return true;
            matched[k] = true;
            any = true;
        }
    }
    return any;
}

// Reads member k ahead of its turn when it is asked for.
bool read_one_ahead(void* run, uint16_t k, qb::MemberSlot* a) {
    auto* f = static_cast<Flat*>(run);
    qb::DirEntry e;
    qb::seek_dir_record(f->ahead, k);
    if (qb::next_dir_record(f->ahead, &e) == qb::CursorStep::record && !in_tree(f->run->tree, k) &&
        wanted(*f->run->args, e.name, nullptr)) {
        a->held = qb::read_member_ahead(f->run->arc->file, f->run->arc->length, e, &a->m);
    }
    return true;
}

// Why a file could not be begun, written or put in place under name in
// folder: err, and what is under the name now (not looked at when folder
// is null).
const char* write_failure(plat::Folder* folder, const char* name, plat::FileError err) {
    plat::EntryKind kind = plat::EntryKind::other;
    bool there = folder && plat::folder_entry_kind(folder, name, &kind);
    if (there && kind == plat::EntryKind::directory) return "a folder of that name is in the way; not written";
    switch (err) {
    case plat::FileError::no_space: return "the disk is full; not written";
    case plat::FileError::exists: return "the file exists; not overwritten (--force overwrites it)";
    case plat::FileError::access:
    case plat::FileError::is_link:
        return there ? "the file may not be replaced; not written" : "the folder may not be written in; not written";
    default: break;
    }
    return "the file cannot be written";
}

}  // namespace

bool begin_file(ExtractRun* r, plat::Folder* folder, const char* name, const char* shown, plat::WholeFile* w) {
    plat::FileError err = plat::FileError::none;
    if (plat::whole_file_begin_in(folder, name, r->args->force, w, &err)) return true;
    refuse(r, shown, write_failure(folder, name, err));
    return false;
}

bool write_part(ExtractRun* r, plat::WholeFile* w, const char* shown, plat::FarBytes bytes, uint16_t n) {
    if (n == 0 || plat::file_write_far(w->file, bytes, n)) return true;
    plat::FileError err = plat::file_error(w->file);
    plat::whole_file_abandon(w);
    refuse(r, shown, write_failure(nullptr, "", err));
    return false;
}

bool commit_file(ExtractRun* r, plat::WholeFile* w, const char* name, const char* shown) {
    plat::Folder* folder = w->folder;
    plat::FileError err = plat::FileError::none;
    if (plat::whole_file_commit_in(w, name, &err)) return true;
    refuse(r, shown, write_failure(folder, name, err));
    return false;
}

bool write_out(ExtractRun* r, const char* shown, plat::FarBytes bytes, uint16_t n) {
    progress_hide(&r->progress);
    if (n == 0 || plat::con_write_data(plat::Stream::out, bytes, n)) return true;
    refuse(r, shown, "standard output takes no more; not written");
    return false;
}

namespace {

// Writes one member to the file out_name in DIR, or to standard output; a
// holds it when it was read ahead. False after saying why it was not.
bool extract_member(ExtractRun* r, const qb::DirEntry& e, const char* out_name, qb::MemberSlot* a) {
    char shown[SHOWN_NAME_CHARS];
    shown_name(e.name, shown);
    plat::EntryKind kind = plat::EntryKind::other;
    if (!r->args->to_stdout && plat::folder_entry_kind(r->root, out_name, &kind)) {
        char target[PATH_CHARS];
        if (join_path(target, r->folder, out_name) && plat::fs_same_file(target, r->arc->names.path)) {
            refuse(r, shown, "that is the archive being read; not written");
            return false;
        }
        if (!r->args->force) {
            refuse(r, shown, write_failure(r->root, out_name, plat::FileError::exists));
            return false;
        }
    }
    plat::Block bytes;
    uint16_t length = 0;
    qb::MemberRead got = qb::MemberRead::ok;
    if (a && a->held) {
        a->held = false;
        got = qb::finish_member(&a->m, &bytes, &length);
    } else {
        got = qb::read_member(r->arc->file, r->arc->length, e, &bytes, &length);
    }
    switch (got) {
    case qb::MemberRead::ok: break;
    case qb::MemberRead::outside: refuse(r, shown, "its data lies outside the archive; not written"); return false;
    case qb::MemberRead::read_failed: refuse(r, shown, "its data cannot be read; not written"); return false;
    case qb::MemberRead::no_memory:
    case qb::MemberRead::no_room: refuse(r, shown, "not enough memory to expand it; not written"); return false;
    case qb::MemberRead::damaged:
    case qb::MemberRead::ended_early: refuse(r, shown, "its compressed data is damaged; not written"); return false;
    }
    bool done = false;
    if (r->args->to_stdout) {
        done = write_out(r, shown, bytes.bytes, length);
    } else {
        plat::WholeFile w;
        done = begin_file(r, r->root, out_name, shown, &w) && write_part(r, &w, shown, bytes.bytes, length) &&
               commit_file(r, &w, out_name, shown);
    }
    plat::mem_release(&bytes);
    if (!done) return false;
    ++r->written;
    progress_step(&r->progress, length);
    return true;
}

// Puts every plain stored name in the set, none taken yet, so that no name
// given to a member is one a later member has. False when the records
// cannot be read.
bool collect_names(Flat* f) {
    qb::DirEntry e;
    MemberStep step;
    ExtractRun* r = f->run;
    while ((step = next_member(f->members, &e)) == MemberStep::member) {
        if (!qb::is_plain_file_name(e.name)) continue;
        bool found = false;
        uint32_t slot = name_set_find(r->names, e.name, &found);
        if (!found) name_set_add(&r->names, slot, e.name, false);
    }
    seek_member(f->members, 0);
    return step == MemberStep::end || *f->members->damage;
}

// The members in archive order, each written at its turn; those after it
// are read (and expanded on the workers) ahead. The old layout's members,
// stored, are read at their turn. The members of the tree, when it is read,
// are its own.
void extract_members(Flat* f) {
    ExtractRun* r = f->run;
    const Args& a = *r->args;
    Members* m = f->members;
    *f->ahead = m->cursor;
    qb::Prefetcher<qb::MemberSlot> prefetch(r->arc->layout == qb::Layout::old ? 0 : m->count, plat::jobs_ahead(),
                                            read_one_ahead, f);
    progress_begin(&r->progress, "extract", m->count);
    qb::DirEntry e;
    MemberStep step;
    while ((step = next_member(m, &e)) == MemberStep::member) {
        uint16_t i = static_cast<uint16_t>(m->next - 1);
        qb::MemberSlot* slot = prefetch.take(i);
        char own[qb::ENTRY_NAME_BYTES + 1];
        Given given = give_name(&r->names, e.name, own);
        if (!in_tree(r->tree, i) && wanted(a, e.name, r->matched)) {
            char shown[SHOWN_NAME_CHARS];
            if (given == Given::none) {
                refuse(r, shown_name(e.name, shown), "no name of its own is free for it; not written");
            } else if (extract_member(r, e, own, slot) && !a.to_stdout) {
                const char* why = given == Given::shared    ? "another member has this name"
                                  : given == Given::derived ? "not a plain file name"
                                  : r->tree                 ? "a member the tree index does not hold"
                                                            : nullptr;
                if (why) {
                    progress_hide(&r->progress);
                    plat::con_printf(plat::Stream::out, "%s: %s; written as %s\n", shown_name(e.name, shown), why, own);
                }
            }
        }
        prefetch.advance(i);
    }
    progress_hide(&r->progress);
    if (step == MemberStep::failed) {
        complain(a.command, "%s cannot be read past its first %u members; qbtool test tells why",
                 r->arc->names.path, m->next);
        ++r->refused;
    }
}

// Makes DIR where it is missing, and opens it, never through a link.
// False after saying why.
bool open_root(ExtractRun* r) {
    if (!make_folder(r->args->command, r->folder)) return false;
    const char* path = *r->folder ? r->folder : ".";
    plat::FileError err = plat::FileError::none;
    r->root = plat::folder_open(path, false, &err);
    if (r->root) return true;
    complain(r->args->command, "cannot open the folder %s%s", path,
             err == plat::FileError::is_link ? ": it is a symbolic link" : "");
    return false;
}

const char* plural(uint32_t n) { return n == 1 ? "" : "s"; }

}  // namespace

int run_extract(const Args& a, Workspace* w) {
    ExtractRun& r = w->extract;
    Tree& tree = w->tree;
    Flat flat{&r, &w->members, &w->ahead};
    r.args = &a;
    // Every file is written under a temporary name that a stop removes.
    plat::interrupt_set_line("qbtool extract: interrupted; no file was left half-written\n");
    OpenArchive arc;
    if (!open_archive(a.command, a.operand[0], &arc)) return EXIT_USAGE;
    r.arc = &arc;
    r.folder = a.directory ? a.directory : "";
    int result = EXIT_PROBLEM;
    TreeLoad loaded = a.flat ? TreeLoad::none : open_tree(a.command, &arc, &tree);
    if (loaded == TreeLoad::loaded) r.tree = &tree;
    if (loaded == TreeLoad::refused) ++r.refused;
    if (!open_members(&arc, flat.members)) {
        complain(a.command, "the directory of %s cannot be read", arc.names.path);
    } else if (!name_set_get(&r.names, flat.members->count + 1u)) {
        complain(a.command, "not enough memory to hold the names of %u members; nothing was written",
                 flat.members->count);
    } else if (!collect_names(&flat)) {
        complain(a.command, "the directory of %s cannot be read", arc.names.path);
    } else if ((a.to_stdout || open_root(&r)) && (!r.tree || extract_tree(&r))) {
        extract_members(&flat);
        result = EXIT_OK;
    }
    plat::folder_close(r.root);
    name_set_release(&r.names);
    if (r.tree) close_tree(&tree);
    close_archive(&arc);
    if (result != EXIT_OK) return result;
    if (named_nothing(a, r.matched, r.tree ? "path" : "member", arc.names.path)) ++r.refused;
    if (!a.to_stdout) {
        const char* where = *r.folder ? r.folder : "the current folder";
        if (r.tree) {
            char others[48] = "";
            if (r.written) {
                plat::fmt_format(others, sizeof others, ", with %u member%s outside the tree", r.written,
                                 plural(r.written));
            }
            plat::con_printf(plat::Stream::out, "%u file%s, %u folder%s and %u link%s written to %s%s\n", r.files,
                             plural(r.files), r.folders, plural(r.folders), r.links, plural(r.links), where, others);
        } else {
            plat::con_printf(plat::Stream::out, "%u member%s written to %s\n", r.written, plural(r.written), where);
        }
    }
    return r.refused ? EXIT_PROBLEM : EXIT_OK;
}

}  // namespace qbt
