// qbtool test: everything about an archive that can be checked without a
// checksum (the layout has none): every record within the member data, data
// blocks that overlap or leave gaps, names quilbox cannot reach, and every
// compressed member expanded within what its type allows. Never writes.
#include <algorithm>
#include <cstdarg>
#include <cstring>

#include "archive/dir_cursor.h"
#include "archive/directory.h"
#include "archive/member.h"
#include "archive/plain_name.h"
#include "platform/format.h"
#include "progress.h"
#include "tool.h"

namespace qbt {
namespace {

struct Check {
    Progress progress;
    uint32_t problems = 0;
    uint32_t data_end = 0;  // where the directory begins: every block lies before it
};

// One problem line: the member it concerns (or "archive"), then the text.
void report(Check* c, const char* name, const char* format, ...) __attribute__((format(printf, 3, 4)));
void report(Check* c, const char* name, const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    plat::fmt_vformat(text, sizeof text, format, args);
    va_end(args);
    char shown[SHOWN_NAME_CHARS];
    progress_hide(&c->progress);
    plat::con_printf(plat::Stream::out, "%s: %s\n", name ? shown_name(name, shown) : "archive", text);
    ++c->problems;
}

bool has_capitals(const char* name) {
    for (; *name; ++name) {
        if (*name >= 'A' && *name <= 'Z') return true;
    }
    return false;
}

// A name on its own and against the one before it in the directory.
void check_name(Check* c, const char* name, const char* before) {
    if (!qb::is_plain_file_name(name)) report(c, name, "not a plain file name: no extract writes it");
    if (has_capitals(name)) report(c, name, "capital letters in the name: quilbox cannot reach it by name");
    if (before) {
        int order = qb::compare_entry_names(before, name);
        char shown[SHOWN_NAME_CHARS];
        if (order == 0) {
            report(c, name, "a second member of this name: quilbox reaches only one of them");
        } else if (order > 0) {
            report(c, name, "out of name order (after %s): quilbox's search may miss it", shown_name(before, shown));
        }
    }
}

// The checks of one record on its own and against the one before it.
void check_record(Check* c, plat::File* archive, uint32_t file_length, const qb::DirEntry& e,
                  const qb::DirEntry* before) {
    check_name(c, e.name, before ? before->name : nullptr);
    if (e.offset > c->data_end || e.size > c->data_end - e.offset) {
        report(c, e.name, "its data (%u bytes at offset %u) runs past the member data, which ends at %u", e.size,
               e.offset, c->data_end);
        return;
    }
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

// Data blocks in offset order: overlaps, and bytes of the member data that
// belong to no member. Empty blocks take no room and are passed over.
void check_blocks(Check* c, const qb::Directory& d) {
    static uint16_t order[qb::MAX_DIR_RECORDS];
    uint16_t n = 0;
    for (uint16_t i = 0; i < d.count; ++i) {
        if (qb::record_size(d, i) > 0) order[n++] = i;
    }
    std::sort(order, order + n,
              [&d](uint16_t a, uint16_t b) { return qb::record_offset(d, a) < qb::record_offset(d, b); });
    uint32_t covered = 0;  // the member data up to here belongs to a member
    uint16_t last = 0;     // the record whose block reaches furthest so far
    for (uint16_t k = 0; k < n; ++k) {
        qb::DirEntry e = qb::get_dir_entry(d, order[k]);
        uint32_t end = e.offset + e.size;
        if (e.offset >= c->data_end) continue;  // reported with its record
        if (e.offset > covered) {
            report_gap(c, covered, e.offset);
        } else if (k > 0 && e.offset < covered) {
            qb::DirEntry other = qb::get_dir_entry(d, last);
            char shown[SHOWN_NAME_CHARS];
            report(c, e.name, "its data overlaps that of %s (offsets %u to %u)", shown_name(other.name, shown),
                   e.offset, (end < covered ? end : covered) - 1);
        }
        if (end > covered) {
            covered = end;
            last = order[k];
        }
    }
    if (covered < c->data_end) {
        report_gap(c, covered, c->data_end);
    }
}

}  // namespace

int run_test(const Args& a) {
    OpenArchive arc;
    if (!open_archive(a.command, a.operand[0], &arc)) return EXIT_USAGE;
    Check c;
    uint16_t count = 0;
    qb::DirCursor cursor;
    if (arc.layout == qb::Layout::old) {
        plat::con_puts(plat::Stream::out, "note: the old text-headed layout, which quilbox -c converts\n");
        OldScan scan;
        old_scan_begin(&arc, &scan);
        OldItem item;
        OldStep step;
        char before[qb::ENTRY_NAME_BYTES + 1] = {};
        while ((step = old_scan_next(&scan, &item)) == OldStep::member) {
            check_name(&c, item.m.name, count > 0 ? before : nullptr);
            std::memcpy(before, item.m.name, sizeof before);
            ++count;
        }
        if (step == OldStep::damaged) {
            char where[24];
            plat::fmt_format(where, sizeof where, "member %u", count + 1);
            report(&c, where, "%s", item.damage);
        }
    } else if (!qb::open_dir_cursor(arc.file, arc.s.tail_fill, &cursor)) {
        report(&c, nullptr, "the directory cannot be read");
    } else {
        count = cursor.count;
        c.data_end = cursor.first;
        progress_begin(&c.progress, "test", count);
        qb::DirEntry before;
        qb::DirEntry e;
        qb::CursorStep step;
        while ((step = qb::next_dir_record(&cursor, &e)) == qb::CursorStep::record) {
            check_record(&c, arc.file, arc.length, e, cursor.next > 1 ? &before : nullptr);
            before = e;
        }
        if (step == qb::CursorStep::failed) report(&c, nullptr, "record %u of %u cannot be read", cursor.next + 1, count);
        qb::Directory d;
        uint32_t distance = 0;
        if (qb::load_directory(arc.file, arc.s.tail_fill, &d, &distance)) {
            check_blocks(&c, d);
            qb::release_directory(&d);
        } else {
            progress_hide(&c.progress);
            plat::con_printf(plat::Stream::out, "note: %u records are more than can be held to check for overlaps\n",
                             count);
        }
        progress_hide(&c.progress);
    }
    plat::file_close(arc.file);
    if (c.problems == 0) {
        plat::con_printf(plat::Stream::out, "%s: %u member%s, no problems found\n", arc.s.archive_path, count,
                         count == 1 ? "" : "s");
        return EXIT_OK;
    }
    plat::con_printf(plat::Stream::out, "%s: %u member%s, %u problem%s found\n", arc.s.archive_path, count,
                     count == 1 ? "" : "s", c.problems, c.problems == 1 ? "" : "s");
    return EXIT_PROBLEM;
}

}  // namespace qbt
