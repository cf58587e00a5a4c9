// qbtool test: everything about an archive's directory and members, and,
// where it holds a tree index, every byte of the tree's files against the
// index's CRC-32s (test_tree.cpp). Damage, which ends the run with 1: a
// trailer or records that cannot be read, a record outside the member data,
// data blocks that overlap or leave gaps (a wrong count shows so), a
// compressed member that does not expand within what its type allows.
// Notes, printed but ending the run with 0 unless --strict: names quilbox
// cannot reach (capitals, out of order, shared) or that are not plain file
// names. The records are read a few at a time; the data blocks are put in
// offset order in a table of 8 bytes a record. Never writes.
#include <cstdarg>
#include <cstring>

#include "archive/format/member.h"
#include "archive/names/plain_name.h"
#include "block_array.h"
#include "members.h"
#include "platform/format.h"
#include "progress.h"
#include "test_check.h"
#include "tool.h"
#include "tree.h"
#include "workspace.h"

namespace qbt {
namespace {

// One line: what it concerns (made safe to print), then the text; a note's
// begins with "note: ".
void say(Check* c, bool note, const char* what, const char* format, va_list args) {
    char text[256];
    plat::fmt_vformat(text, sizeof text, format, args);
    progress_hide(&c->progress);
    plat::con_printf(plat::Stream::out, "%s%s: %s\n", note ? "note: " : "", what, text);
    ++(note ? c->notes : c->problems);
}

// A problem, or a note, about the member name (null: the archive).
void report(Check* c, const char* name, const char* format, ...) __attribute__((format(printf, 3, 4)));
void report(Check* c, const char* name, const char* format, ...) {
    char shown[SHOWN_NAME_CHARS];
    va_list args;
    va_start(args, format);
    say(c, false, name ? shown_name(name, shown) : "archive", format, args);
    va_end(args);
}

void note(Check* c, const char* name, const char* format, ...) __attribute__((format(printf, 3, 4)));
void note(Check* c, const char* name, const char* format, ...) {
    char shown[SHOWN_NAME_CHARS];
    va_list args;
    va_start(args, format);
    say(c, true, name ? shown_name(name, shown) : "archive", format, args);
    va_end(args);
}

bool has_capitals(const char* name) {
    for (; *name; ++name) {
        if (*name >= 'A' && *name <= 'Z') return true;
    }
    return false;
}

// A name on its own and against the one before it in the directory.
void check_name(Check* c, const char* name, const char* before) {
    if (!qb::is_plain_file_name(name))
        note(c, name, "not a plain file name: qbtool extract writes it under a name of its own");
    if (has_capitals(name)) note(c, name, "capital letters in the name: quilbox cannot reach it by name");
    if (before) {
        int order = qb::compare_entry_names(before, name);
        char shown[SHOWN_NAME_CHARS];
        if (order == 0) {
            note(c, name, "a second member of this name: quilbox reaches only one of them");
        } else if (order > 0) {
            note(c, name, "out of name order (after %s): quilbox's search may miss it", shown_name(before, shown));
        }
    }
}

// The checks of one record on its own and against the one before it. A
// member of a tree index read (tree) is the index's to check, its name
// given by the index: only where its data lies is looked at here.
void check_record(Check* c, plat::File* archive, uint32_t file_length, const qb::DirEntry& e,
                  const qb::DirEntry* before, bool tree) {
    if (!tree) check_name(c, e.name, before ? before->name : nullptr);
    if (!qb::lies_within(e, c->data_end)) {
        report(c, e.name, "its data (%u bytes at offset %u) runs past the member data, which ends at %u", e.size,
               e.offset, c->data_end);
        return;
    }
    if (tree) return;
    plat::Block bytes;
    uint16_t length = 0;
    switch (qb::read_member(archive, file_length, e, &bytes, &length)) {
    case qb::MemberRead::ok: break;
    case qb::MemberRead::outside:
    case qb::MemberRead::read_failed: report(c, e.name, "its data cannot be read"); return;
    case qb::MemberRead::no_memory: report(c, e.name, "not enough memory to check it"); return;
    case qb::MemberRead::no_room:
        report(c, e.name, "type %u allows %u bytes for a stored size of %u: no reader can expand it", e.type,
               qb::expansion_allowance(e), e.size);
        return;
    case qb::MemberRead::damaged:
        report(c, e.name, "the compressed data is damaged or expands past the %u bytes its type allows",
               qb::expansion_allowance(e));
        return;
    case qb::MemberRead::ended_early:
        report(c, e.name, "the compressed data ends early: it expands to less than its type (%u) says", e.type);
        return;
    }
    plat::mem_release(&bytes);
    progress_step(&c->progress, length);
}

void report_gap(Check* c, uint32_t from, uint32_t to) {
    uint32_t n = to - from;
    report(c, nullptr, "%u byte%s at offset %u belong%s to no member", n, n == 1 ? "" : "s", from, n == 1 ? "s" : "");
}

// The data blocks of the records, in offset order: each an offset (4), a
// size (2) and its record's index (2).
constexpr uint16_t BLOCK_BYTES = 8;

uint32_t offset_at(const Blocks& b, uint32_t i) {
    ArraySpot p = array_spot(b.table, i);
    return static_cast<uint32_t>(p.bytes.get16(p.at)) | static_cast<uint32_t>(p.bytes.get16(p.at + 2u)) << 16;
}

uint16_t size_at(const Blocks& b, uint32_t i) {
    ArraySpot p = array_spot(b.table, i);
    return p.bytes.get16(static_cast<uint16_t>(p.at + 4));
}

uint16_t record_at(const Blocks& b, uint32_t i) {
    ArraySpot p = array_spot(b.table, i);
    return p.bytes.get16(static_cast<uint16_t>(p.at + 6));
}

void add_block(Blocks* b, const qb::DirEntry& e, uint16_t record) {
    ArraySpot p = array_spot(b->table, b->count++);
    p.bytes.set16(p.at, static_cast<uint16_t>(e.offset));
    p.bytes.set16(static_cast<uint16_t>(p.at + 2), static_cast<uint16_t>(e.offset >> 16));
    p.bytes.set16(static_cast<uint16_t>(p.at + 4), e.size);
    p.bytes.set16(static_cast<uint16_t>(p.at + 6), record);
}

void swap_blocks(Blocks* b, uint32_t i, uint32_t j) {
    uint8_t x[BLOCK_BYTES];
    uint8_t y[BLOCK_BYTES];
    ArraySpot pi = array_spot(b->table, i);
    ArraySpot pj = array_spot(b->table, j);
    pi.bytes.copy_out(pi.at, x, BLOCK_BYTES);
    pj.bytes.copy_out(pj.at, y, BLOCK_BYTES);
    pi.bytes.copy_in(pi.at, y, BLOCK_BYTES);
    pj.bytes.copy_in(pj.at, x, BLOCK_BYTES);
}

void sift_down(Blocks* b, uint32_t root, uint32_t end) {
    for (;;) {
        uint32_t child = 2 * root + 1;
        if (child >= end) return;
        if (child + 1 < end && offset_at(*b, child) < offset_at(*b, child + 1)) ++child;
        if (offset_at(*b, root) >= offset_at(*b, child)) return;
        swap_blocks(b, root, child);
        root = child;
    }
}

// A heap sort: no memory beyond the table, n log n however the offsets lie.
void sort_blocks(Blocks* b) {
    if (b->count < 2) return;
    for (uint32_t i = b->count / 2; i-- > 0;) sift_down(b, i, b->count);
    for (uint32_t end = b->count - 1; end > 0; --end) {
        swap_blocks(b, 0, end);
        sift_down(b, 0, end);
    }
}

// The name of member index, read again.
void name_of_record(Members* m, uint16_t index, qb::DirEntry* e) {
    seek_member(m, index);
    if (next_member(m, e) != MemberStep::member) qb::set_entry_name(e, "?");
}

// Data blocks in offset order: overlaps, and bytes of the member data that
// belong to no member. Empty blocks take no room and were left out.
void check_blocks(Check* c, Blocks* b, Members* m) {
    sort_blocks(b);
    uint32_t covered = 0;  // the member data up to here belongs to a member
    uint16_t last = 0;     // the record whose block reaches furthest so far
    for (uint32_t k = 0; k < b->count; ++k) {
        uint32_t offset = offset_at(*b, k);
        uint32_t end = offset + size_at(*b, k);
        if (offset >= c->data_end) continue;  // reported with its record
        if (offset > covered) {
            report_gap(c, covered, offset);
        } else if (k > 0 && offset < covered) {
            qb::DirEntry e;
            qb::DirEntry other;
            name_of_record(m, record_at(*b, k), &e);
            name_of_record(m, last, &other);
            char shown[SHOWN_NAME_CHARS];
            report(c, e.name, "its data overlaps that of %s (offsets %u to %u)", shown_name(other.name, shown), offset,
                   (end < covered ? end : covered) - 1);
        }
        if (end > covered) {
            covered = end;
            last = record_at(*b, k);
        }
    }
    if (covered < c->data_end) {
        report_gap(c, covered, c->data_end);
    }
}

}  // namespace

void report_shown(Check* c, const char* what, const char* format, ...) {
    va_list args;
    va_start(args, format);
    say(c, false, what, format, args);
    va_end(args);
}

int run_test(const Args& a, Workspace* w) {
    OpenArchive arc;
    if (!open_archive(a.command, a.operand[0], &arc)) return EXIT_USAGE;
    Check c;
    Members& m = w->members;
    Tree& tree = w->tree;
    uint16_t count = 0;
    if (arc.layout == qb::Layout::old) {
        plat::con_puts(plat::Stream::out, "note: the old text-headed layout, which quilbox -c converts\n");
    }
    TreeLoad loaded = open_tree(a.command, &arc, &tree);
    if (loaded == TreeLoad::refused) ++c.problems;
    const Tree* t = loaded == TreeLoad::loaded ? &tree : nullptr;
    if (!open_members(&arc, &m)) {
        report(&c, nullptr, "the directory cannot be read");
    } else {
        count = m.count;
        c.data_end = arc.layout == qb::Layout::old ? arc.length : m.cursor.first;
        progress_begin(&c.progress, "test", count);
        Blocks& blocks = w->blocks;
        // The old layout's headers lie between its blocks: only the directory's blocks are ordered.
        bool ordered = arc.layout != qb::Layout::old;
        bool held = ordered && array_get(&blocks.table, count, BLOCK_BYTES);
        blocks.count = 0;
        qb::DirEntry before;
        qb::DirEntry e;
        MemberStep step;
        while ((step = next_member(&m, &e)) == MemberStep::member) {
            check_record(&c, arc.file, arc.length, e, m.next > 1 ? &before : nullptr, in_tree(t, m.next - 1u));
            if (held && e.size > 0) add_block(&blocks, e, static_cast<uint16_t>(m.next - 1));
            before = e;
        }
        if (step == MemberStep::failed && *m.damage) {
            char where[24];
            plat::fmt_format(where, sizeof where, "member %u", count + 1u);
            report(&c, where, "%s", m.damage);
        } else if (step == MemberStep::failed) {
            report(&c, nullptr, "record %u of %u cannot be read", m.next + 1u, count);
        } else if (held) {
            check_blocks(&c, &blocks, &m);
        } else if (ordered) {
            // A check left undone: counted, so that --strict fails the run.
            progress_hide(&c.progress);
            note(&c, nullptr, "%u records are more than can be held to check for overlaps", count);
        }
        array_release(&blocks.table);
        progress_hide(&c.progress);
    }
    char paths[32] = "";
    if (t) {
        test_tree(&c, &arc, tree);
        plat::fmt_format(paths, sizeof paths, " and %u path%s", tree.index.entry_count,
                         tree.index.entry_count == 1 ? "" : "s");
        close_tree(&tree);
    }
    close_archive(&arc);
    char notes[24] = "";
    if (c.notes) plat::fmt_format(notes, sizeof notes, ", %u note%s", c.notes, c.notes == 1 ? "" : "s");
    if (c.problems == 0) {
        plat::con_printf(plat::Stream::out, "%s: %u member%s%s, no problems found%s\n", arc.names.path, count,
                         count == 1 ? "" : "s", paths, notes);
        return c.notes && a.strict ? EXIT_PROBLEM : EXIT_OK;
    }
    plat::con_printf(plat::Stream::out, "%s: %u member%s%s, %u problem%s found%s\n", arc.names.path, count,
                     count == 1 ? "" : "s", paths, c.problems, c.problems == 1 ? "" : "s", notes);
    return EXIT_PROBLEM;
}

}  // namespace qbt
