// qbtool extract: every member, or the named ones, written into a folder.
// Members are taken in directory order, so that upper-case and unsorted
// members are reached too; a member whose name an earlier member already
// has (ignoring case, as the file system does) gets a name of its own.
#include <cstring>

#include "archive/backup.h"
#include "archive/directory.h"
#include "archive/member.h"
#include "archive/plain_name.h"
#include "platform/filesys.h"
#include "platform/whole_file.h"
#include "progress.h"
#include "tool.h"

namespace qbt {
namespace {

struct Run {
    const Args* args = nullptr;
    OpenArchive* arc = nullptr;
    qb::Directory dir;
    const char* folder = "";  // DIR, "" for the current folder
    Progress progress;
    uint32_t written = 0;
    uint32_t refused = 0;
    bool matched[MAX_OPERANDS] = {};  // which NAMEs found a member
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

bool name_taken(const qb::Directory& d, const char* candidate) {
    for (uint16_t i = 0; i < d.count; ++i) {
        if (qb::same_dos_name(qb::get_dir_entry(d, i).name, candidate)) return true;
    }
    return false;
}

// The name of its own for a member whose name an earlier one has: the base
// name cut to make room for "~N", then the extension, unlike every name the
// directory holds (those given so far included). False when none is free.
bool distinct_name(const qb::Directory& d, const char* name, char out[qb::ENTRY_NAME_BYTES + 1]) {
    const char* dot = std::strrchr(name, '.');
    size_t base = dot ? static_cast<size_t>(dot - name) : std::strlen(name);
    size_t ext = dot ? std::strlen(dot) : 0;
    if (ext > 4) ext = 4;
    for (uint32_t k = 1; k <= 9999; ++k) {
        char suffix[8];
        size_t s = 0;
        char digits[6];
        size_t nd = 0;
        for (uint32_t v = k; v; v /= 10) digits[nd++] = static_cast<char>('0' + v % 10);
        suffix[s++] = '~';
        while (nd) suffix[s++] = digits[--nd];
        size_t keep = base < 8 - s ? base : 8 - s;
        std::memcpy(out, name, keep);
        std::memcpy(out + keep, suffix, s);
        std::memcpy(out + keep + s, dot ? dot : "", ext);
        out[keep + s + ext] = '\0';
        if (!name_taken(d, out)) return true;
    }
    return false;
}

// True when the member is one the command line asks for (all of them when
// it names none). A NAME matches as quilbox matches it, whole and lowered,
// but with the member's letters taken in either case; one that is not a
// plain file name (a folder in it, say) matches nothing.
bool wanted(Run* r, const char* name) {
    if (r->args->count == 1) return true;
    bool any = false;
    for (uint16_t k = 1; k < r->args->count; ++k) {
        const char* n = r->args->operand[k];
        if (std::strlen(n) <= qb::ENTRY_NAME_BYTES && qb::is_plain_file_name(n) && qb::same_dos_name(n, name)) {
            r->matched[k] = true;
            any = true;
        }
    }
    return any;
}

void refuse(Run* r, const char* name, const char* why) {
    char shown[SHOWN_NAME_CHARS];
    progress_hide(&r->progress);
    complain(r->args->command, "%s: %s", shown_name(name, shown), why);
    ++r->refused;
}

// Writes one member to the file out_name in the folder.
void extract_member(Run* r, const qb::DirEntry& e, const char* out_name) {
    char target[PATH_CHARS];
    if (!join_path(target, r->folder, out_name)) {
        refuse(r, e.name, "the folder's name is too long for it");
        return;
    }
    plat::FileStatus st;
    if (plat::fs_same_file(target, r->arc->s.archive_path)) {
        refuse(r, e.name, "that is the archive being read; not written");
        return;
    }
    if (plat::fs_status(target, &st) && !r->args->force) {
        refuse(r, e.name, "the file exists; not overwritten (--force overwrites it)");
        return;
    }
    plat::Block bytes;
    uint16_t length = 0;
    switch (qb::read_member(r->arc->file, r->arc->length, e, &bytes, &length)) {
    case qb::MemberRead::ok: break;
    case qb::MemberRead::outside: refuse(r, e.name, "its data lies outside the archive; not written"); return;
    case qb::MemberRead::read_failed: refuse(r, e.name, "its data cannot be read; not written"); return;
    case qb::MemberRead::no_memory:
    case qb::MemberRead::no_room: refuse(r, e.name, "not enough memory to expand it; not written"); return;
    case qb::MemberRead::damaged:
    case qb::MemberRead::ended_early: refuse(r, e.name, "its compressed data is damaged; not written"); return;
    }
    plat::WholeFile w;
    plat::FileError err = plat::FileError::none;
    bool done = plat::whole_file_begin(target, &w, &err);
    if (done && !plat::file_write_far(w.file, bytes.bytes, length)) {
        err = plat::file_error(w.file);
        plat::whole_file_abandon(&w);
        done = false;
    } else if (done) {
        done = plat::whole_file_commit(&w, target, &err);
    }
    plat::mem_release(&bytes);
    if (!done) {
        refuse(r, e.name,
               err == plat::FileError::no_space ? "the disk is full; not written"
               : err == plat::FileError::access ? "the file may not be replaced; not written"
                                                : "the file cannot be written");
        return;
    }
    ++r->written;
    progress_step(&r->progress, length);
}

}  // namespace

int run_extract(const Args& a) {
    static Run r;
    r = Run{};
    r.args = &a;
    OpenArchive arc;
    if (!open_archive(a.command, a.operand[0], &arc)) return EXIT_USAGE;
    r.arc = &arc;
    r.folder = a.directory ? a.directory : "";
    if (arc.layout == qb::Layout::old) {
        complain(a.command, "%s has the old layout; quilbox -c converts it", arc.s.archive_path);
        plat::file_close(arc.file);
        return EXIT_PROBLEM;
    }
    uint32_t distance = 0;
    if (!qb::load_directory(arc.file, arc.s.tail_fill, &r.dir, &distance)) {
        complain(a.command, "the directory of %s cannot be read or held (at most %u members)", arc.s.archive_path,
                 qb::MAX_DIR_RECORDS);
        plat::file_close(arc.file);
        return EXIT_PROBLEM;
    }
    if (!make_folder(a.command, r.folder)) {
        qb::release_directory(&r.dir);
        plat::file_close(arc.file);
        return EXIT_PROBLEM;
    }
    progress_begin(&r.progress, "extract", r.dir.count);
    for (uint16_t i = 0; i < r.dir.count; ++i) {
        qb::DirEntry e = qb::get_dir_entry(r.dir, i);
        bool selected = wanted(&r, e.name);
        if (!qb::is_plain_file_name(e.name)) {
            if (selected) refuse(&r, e.name, "not a plain file name; not written");
            continue;
        }
        char own[qb::ENTRY_NAME_BYTES + 1];
        std::memcpy(own, e.name, sizeof own);
        bool renamed = false;
        for (uint16_t j = 0; j < i && !renamed; ++j) {
            if (!qb::same_dos_name(qb::get_dir_entry(r.dir, j).name, e.name)) continue;
            if (!distinct_name(r.dir, e.name, own)) {
                if (selected) refuse(&r, e.name, "no name of its own is free for this second member; not written");
                selected = false;
                break;
            }
            // The table holds the name given, so that no later member gets it.
            qb::DirEntry given = e;
            qb::set_entry_name(&given, own);
            qb::put_dir_entry(&r.dir, i, given);
            renamed = true;
        }
        if (!selected) continue;
        if (renamed) {
            char shown[SHOWN_NAME_CHARS];
            progress_hide(&r.progress);
            plat::con_printf(plat::Stream::out, "%s: another member has this name; written as %s\n",
                             shown_name(e.name, shown), own);
        }
        extract_member(&r, e, own);
    }
    progress_hide(&r.progress);
    for (uint16_t k = 1; k < a.count; ++k) {
        if (!r.matched[k]) {
            complain(a.command, "%s: no such member in %s", a.operand[k], arc.s.archive_path);
            ++r.refused;
        }
    }
    qb::release_directory(&r.dir);
    plat::file_close(arc.file);
    plat::con_printf(plat::Stream::out, "%u member%s written to %s\n", r.written, r.written == 1 ? "" : "s",
                     *r.folder ? r.folder : "the current folder");
    return r.refused ? EXIT_PROBLEM : EXIT_OK;
}

}  // namespace qbt
