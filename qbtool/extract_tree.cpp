// qbtool extract of an archive's tree: every path the names pick, made
// inside DIR from the folder held open at each level, never through a link.
// Folders are made as the files need them and for their own entries, files
// are written whole (each piece read ahead and checked against the index),
// links are made after every file, and folders get their modes and times
// last, once nothing more is made inside them.
#include <cstring>

#include "extract.h"
#include "platform/filesys.h"
#include "platform/format.h"
#include "selector.h"
#include "tree.h"

namespace qbt {
namespace {

// The folders of the path being made, held open from DIR down, so that the
// files of one folder are made one after the other without opening it
// again.
inline constexpr uint16_t HELD_FOLDERS = 256;  // the deepest path made

struct Chain {
    plat::Folder* root = nullptr;
    plat::Folder* held[HELD_FOLDERS] = {};  // held[i]: the folder of the first i + 1 parts of path
    uint16_t end[HELD_FOLDERS] = {};        // where part i of path ends
    uint16_t depth = 0;                     // folders held below root
    char path[qb::INDEX_MAX_PATH_BYTES + 1] = {};
};

// The part of path before its last '/' (empty for a path of one part), and
// the last part.
std::string_view parent_of(std::string_view path) {
    size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}
std::string_view last_part(std::string_view path) {
    size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// part, terminated, in out (room for a path).
const char* terminated(std::string_view part, char out[qb::INDEX_MAX_PATH_BYTES + 1]) {
    std::memcpy(out, part.data(), part.size());
    out[part.size()] = '\0';
    return out;
}

void close_chain(Chain* c, uint16_t keep) {
    while (c->depth > keep) plat::folder_close(c->held[--c->depth]);
}

// The folder dir (a path inside DIR, empty for DIR itself), opened part by
// part from the deepest folder held that it lies in; with make, each part
// missing is made. Null, after a line about the entry shown, when a part is
// a link or a file, or cannot be made or opened.
plat::Folder* folder_of(ExtractRun* r, Chain* c, std::string_view dir, bool make, const char* shown) {
    uint16_t keep = 0;
    while (keep < c->depth && c->end[keep] <= dir.size() && (c->end[keep] == dir.size() || dir[c->end[keep]] == '/') &&
           std::memcmp(c->path, dir.data(), c->end[keep]) == 0) {
        ++keep;
    }
    close_chain(c, keep);
    size_t at = keep == 0 ? 0 : c->end[keep - 1] + 1u;
    while (at < dir.size() + 1 && !dir.empty()) {
        size_t stop = dir.find('/', at);
        if (stop == std::string_view::npos) stop = dir.size();
        if (c->depth == HELD_FOLDERS) {
            refuse(r, shown, "more than 256 folders deep; not written");
            return nullptr;
        }
        char part[qb::INDEX_MAX_PATH_BYTES + 1];
        plat::Folder* parent = c->depth ? c->held[c->depth - 1] : c->root;
        plat::FileError err = plat::FileError::none;
        plat::Folder* f = plat::folder_open_sub(parent, terminated(dir.substr(at, stop - at), part), make, &err);
        if (!f) {
            char line[SHOWN_PATH_CHARS + 64];
            char folder[qb::INDEX_MAX_PATH_BYTES + 1];
            char shown_folder[SHOWN_PATH_CHARS];
            shown_path(terminated(dir.substr(0, stop), folder), shown_folder, sizeof shown_folder);
            plat::fmt_format(line, sizeof line, "%s %s; not written", shown_folder,
                             err == plat::FileError::is_link     ? "is a symbolic link, never followed"
                             : err == plat::FileError::exists    ? "is a file, not a folder"
                             : err == plat::FileError::not_found ? "is not there"
                                                                 : "cannot be made or opened");
            refuse(r, shown, line);
            return nullptr;
        }
        std::memcpy(c->path + at, dir.data() + at, stop - at);
        c->held[c->depth] = f;
        c->end[c->depth++] = static_cast<uint16_t>(stop);
        c->path[stop] = '/';
        at = stop + 1;
    }
    return c->depth ? c->held[c->depth - 1] : c->root;
}

plat::Stamp stamp_of(const qb::IndexEntry& e) {
    return plat::Stamp{static_cast<uint16_t>(e.mode & 0777), e.mtime_s, e.mtime_ns};
}

// The paths already taken, in the form the system compares names in, where
// it takes two names that differ only in case for one: a hash set of the
// entries that took them.
struct FoldedPaths {
    plat::LargeBlock slots;  // a power of two of them: the hash and the entry + 1 (0: free)
    uint32_t mask = 0;
};

struct FoldedSlot {
    uint32_t hash;
    uint32_t entry;  // + 1
};

uint32_t hash_of(const char* s) {
    uint32_t h = 2166136261u;
    for (; *s; ++s) h = (h ^ static_cast<unsigned char>(*s)) * 16777619u;
    return h;
}

// What an entry's turn decided, before any file is written.
enum Fate : uint8_t { PASS_OVER = 0, MAKE = 1 };

struct TreeRun {
    ExtractRun* r = nullptr;
    const Tree* tree = nullptr;
    Chain chain;
    plat::LargeBlock fate;  // a Fate for each entry
    FoldedPaths folded;
    bool folds = false;  // the system takes names that differ in case for one
};

// Why a part of the path would not be made as it is named here, or null.
const char* refused_part(std::string_view path) {
    char part[qb::INDEX_MAX_PATH_BYTES + 1];
    for (size_t at = 0; at <= path.size();) {
        size_t stop = path.find('/', at);
        if (stop == std::string_view::npos) stop = path.size();
        const char* why = plat::fs_name_refused(terminated(path.substr(at, stop - at), part));
        if (why) return why;
        at = stop + 1;
    }
    return nullptr;
}

// True when no earlier entry took the folded form of entry i's path (it is
// then taken by i); false with that entry in *first.
bool take_folded(TreeRun* t, uint32_t i, uint32_t* first) {
    char folded[4 * qb::INDEX_MAX_PATH_BYTES + 1];
    char path[qb::INDEX_MAX_PATH_BYTES + 1];
    const qb::IndexEntry& e = t->tree->index.entry(i);
    if (!plat::fs_fold_case(terminated(entry_path(e), path), folded, sizeof folded)) return true;
    uint32_t h = hash_of(folded);
    FoldedSlot* slots = reinterpret_cast<FoldedSlot*>(t->folded.slots.bytes);
    for (uint32_t s = h & t->folded.mask;; s = (s + 1) & t->folded.mask) {
        if (slots[s].entry == 0) {
            slots[s] = FoldedSlot{h, i + 1};
            return true;
        }
        if (slots[s].hash != h) continue;
        char other[4 * qb::INDEX_MAX_PATH_BYTES + 1];
        const qb::IndexEntry& o = t->tree->index.entry(slots[s].entry - 1);
        if (plat::fs_fold_case(terminated(entry_path(o), path), other, sizeof other) &&
            std::strcmp(other, folded) == 0) {
            *first = slots[s].entry - 1;
            return false;
        }
    }
}

// Entry i's turn before any file is written: refused with a line when the
// reader refused it, its members are gone, or this system would write it
// under another name or over another path; else a folder is made here and a
// file or link marked to be made.
void decide(TreeRun* t, uint32_t i) {
    ExtractRun* r = t->r;
    const qb::IndexEntry& e = t->tree->index.entry(i);
    char shown[SHOWN_PATH_CHARS];
    shown_entry(e, shown);
    if (e.problem != qb::EntryProblem::none) {
        char line[160];
        plat::fmt_format(line, sizeof line, "%s; not written", qb::entry_problem_text(e.problem));
        refuse(r, shown, line);
        return;
    }
    if (!qb::entry_is_whole(t->tree->matching, e)) {
        refuse(r, shown, "its members are gone from the archive; not written");
        return;
    }
    if (r->args->to_stdout) {
        if (e.kind == qb::EntryKind::file) t->fate.bytes[i] = MAKE;
        return;
    }
    if (const char* why = refused_part(entry_path(e))) {
        char line[160];
        plat::fmt_format(line, sizeof line, "%s; not written", why);
        refuse(r, shown, line);
        return;
    }
    uint32_t first = 0;
    if (t->folds && !take_folded(t, i, &first)) {
        char line[SHOWN_PATH_CHARS + 64];
        char other[SHOWN_PATH_CHARS];
        plat::fmt_format(line, sizeof line, "differs only in case from %s, which this system takes for it; not written",
                         shown_entry(t->tree->index.entry(first), other));
        refuse(r, shown, line);
        return;
    }
    if (e.kind == qb::EntryKind::folder) {
        if (folder_of(r, &t->chain, entry_path(e), true, shown)) {
            t->fate.bytes[i] = MAKE;
            ++r->folders;
        }
        return;
    }
    t->fate.bytes[i] = MAKE;
}

// Writes each file marked, whole, into its folder or to standard output.
class FileWriter final : public FileVisitor {
public:
    explicit FileWriter(TreeRun* t) : t_(t) {}

    bool wants(uint32_t i) override { return t_->fate.bytes[i] == MAKE; }

    bool begin(uint32_t i) override {
        ExtractRun* r = t_->r;
        const qb::IndexEntry& e = t_->tree->index.entry(i);
        shown_entry(e, shown_);
        if (r->args->to_stdout) return true;
        std::string_view path = entry_path(e);
        folder_ = folder_of(r, &t_->chain, parent_of(path), true, shown_);
        if (!folder_) return false;
        terminated(last_part(path), name_);
        // A name taken is found when the file is put in place, which looks
        // at it anyway: no look of its own for each file before.
        return begin_file(r, folder_, name_, shown_, &w_);
    }

    bool piece(uint32_t, const plat::Block& bytes, uint16_t length) override {
        if (t_->r->args->to_stdout) return write_out(t_->r, shown_, bytes.bytes, length);
        return write_part(t_->r, &w_, shown_, bytes.bytes, length);
    }

    void end(uint32_t i, FileVerdict v) override {
        ExtractRun* r = t_->r;
        if (v == FileVerdict::stopped) return;  // said, and the file abandoned
        if (v != FileVerdict::whole) {
            if (!r->args->to_stdout) plat::whole_file_abandon(&w_);
            char line[160];
            plat::fmt_format(line, sizeof line, "%s; not written", verdict_text(v));
            refuse(r, shown_, line);
            return;
        }
        if (!r->args->to_stdout) {
            if (!plat::file_set_stamp(w_.file, stamp_of(t_->tree->index.entry(i)))) {
                plat::whole_file_abandon(&w_);
                refuse(r, shown_, "its mode and time cannot be set; not written");
                return;
            }
            if (!commit_file(r, &w_, name_, shown_)) return;
        }
        ++r->files;
    }

private:
    TreeRun* t_;
    plat::Folder* folder_ = nullptr;
    plat::WholeFile w_;
    char name_[qb::INDEX_MAX_PATH_BYTES + 1] = {};
    char shown_[SHOWN_PATH_CHARS] = {};
};

// Makes the link of entry i, after every file. A name taken is replaced
// with --force when it is a file or a link; never a folder.
void make_link(TreeRun* t, uint32_t i) {
    ExtractRun* r = t->r;
    const qb::IndexEntry& e = t->tree->index.entry(i);
    char shown[SHOWN_PATH_CHARS];
    shown_entry(e, shown);
    std::string_view path = entry_path(e);
    plat::Folder* folder = folder_of(r, &t->chain, parent_of(path), true, shown);
    if (!folder) return;
    char name[qb::INDEX_MAX_PATH_BYTES + 1];
    char target[qb::INDEX_MAX_PATH_BYTES + 1];
    terminated(last_part(path), name);
    terminated(entry_target(e), target);
    plat::FileError err = plat::FileError::none;
    bool made = plat::folder_make_link(folder, name, target, &err);
    plat::EntryKind kind = plat::EntryKind::other;
    if (!made && err == plat::FileError::exists && r->args->force && plat::folder_entry_kind(folder, name, &kind) &&
        kind != plat::EntryKind::directory && plat::folder_remove(folder, name)) {
        made = plat::folder_make_link(folder, name, target, &err);
    }
    if (!made) {
        refuse(r, shown,
               err == plat::FileError::unsupported
                   ? "a symbolic link, which this system's programs do not make; left out"
               : err == plat::FileError::exists ? "the name is taken; not replaced (--force replaces a file or link)"
                                                : "the link cannot be made");
        return;
    }
    plat::folder_set_entry_stamp(folder, name, stamp_of(e));
    ++r->links;
}

// Gives folder entry i its mode and time, once nothing more is made in it.
void stamp_folder(TreeRun* t, uint32_t i) {
    const qb::IndexEntry& e = t->tree->index.entry(i);
    char shown[SHOWN_PATH_CHARS];
    shown_entry(e, shown);
    plat::Folder* folder = folder_of(t->r, &t->chain, entry_path(e), false, shown);
    if (folder && !plat::folder_set_stamp(folder, stamp_of(e))) {
        refuse(t->r, shown, "its mode and time cannot be set");
    }
}

bool run_tree(TreeRun* t) {
    ExtractRun* r = t->r;
    const qb::TreeIndex& index = t->tree->index;
    const Args& a = *r->args;
    if (!plat::large_resize(&t->fate, index.entry_count)) return false;
    char probe[8];
    t->folds = !a.to_stdout && plat::fs_fold_case("a", probe, sizeof probe);
    if (t->folds) {
        uint32_t slots = 2;
        while (slots < 2 * index.entry_count) slots *= 2;
        if (!plat::large_resize(&t->folded.slots, slots * sizeof(FoldedSlot))) return false;
        t->folded.mask = slots - 1;
    }
    for (uint32_t i = 0; i < index.entry_count; ++i) {
        const qb::IndexEntry& e = index.entry(i);
        if (r->hooks.one_entry ? i + 1 == r->hooks.one_entry
                                   : any_selects(a.operand + 1, static_cast<uint16_t>(a.count - 1), entry_path(e),
                                                 r->matched + 1)) {
            decide(t, i);
        }
    }
    FileWriter writer(t);
    if (!visit_files(r->arc, *t->tree, &writer)) return false;
    if (a.to_stdout) return true;
    for (uint32_t i = 0; i < index.entry_count; ++i) {
        if (t->fate.bytes[i] == MAKE && index.entry(i).kind == qb::EntryKind::link) make_link(t, i);
    }
    for (uint32_t i = 0; i < index.entry_count; ++i) {
        if (t->fate.bytes[i] == MAKE && index.entry(i).kind == qb::EntryKind::folder) stamp_folder(t, i);
    }
    return true;
}

}  // namespace

bool extract_tree(ExtractRun* r) {
    TreeRun t;
    t.r = r;
    t.tree = r->tree;
    t.chain.root = r->root;
    bool done = run_tree(&t);
    if (!done) {
        const char* why = "not enough memory to give the tree back; nothing more was written";
        if (r->hooks.reporter) {
            r->hooks.reporter->failed(why);
        } else {
            complain(r->args->command, "%s", why);
        }
    }
    close_chain(&t.chain, 0);
    plat::large_release(&t.fate);
    plat::large_release(&t.folded.slots);
    return done;
}

}  // namespace qbt
