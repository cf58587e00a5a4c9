// qbtool list of an archive's tree: one line per path the names pick, in
// index order (kind, length, stored size, ratio, time, mode, path), and the
// totals; or, with --json, one JSON object per entry with every field the
// index holds, then one per member of their runs.
#include <cstring>

#include "platform/format.h"
#include "row.h"
#include "selector.h"
#include "tree.h"

namespace qbt {
namespace {

// Prints the picked entries of a loaded tree index as a table or as JSON. list_tree walks the
// index once; any_selects filters the entries and notes in matched which names hit. A picked entry
// goes to print_line, which also adds it to Totals, or to print_json_entry, after which its
// members are marked in a byte table and printed once the entries are done. The text helpers fill
// a buffer of the caller and return it, so that they can stand directly in an argument list.
const char* kind_name(qb::EntryKind k) {
    switch (k) {
    case qb::EntryKind::file: return "file";
    case qb::EntryKind::folder: return "folder";
    case qb::EntryKind::link: return "link";
    }
    return "?";
}

// The time as "YYYY-MM-DD hh:mm:ss" in UTC, from seconds since 1970.
const char* utc_text(int64_t seconds, char out[32]) {
    // Division rounds toward zero, so a time before 1970 leaves a negative rest, which is moved
    // into the day before: -1 gives day 0 and rest -1, then day -1 and rest 86399, that is
    // 1969-12-31 23:59:59.
    int64_t days = seconds / 86400;
    int64_t rest = seconds % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    // Days since 1970 to a civil date, by eras of 400 years from 0000-03-01.
    int64_t z = days + 719468;
    // An era has 146097 days. Taking 146096 off a negative z first makes the division round down,
    // so doe stays within 0 to 146096.
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    int64_t doe = z - era * 146097;
    // Takes out the leap days so that 365 divides evenly into years 0 to 399. The last term
    // matters on the final day of an era only: doe 146096 would otherwise give year 400.
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March (0) to February (11), which puts the leap day at the end of the
    // year; five months from March have 153 days. Day 0 of 1970 has doy 306, so mp is 10, day 1
    // and month 1.
    int64_t mp = (5 * doy + 2) / 153;
    int64_t day = doy - (153 * mp + 2) / 5 + 1;
    int64_t month = mp < 10 ? mp + 3 : mp - 9;
    // January and February belong to the year that began the March before, so they need one more:
    // 369 + 1600 + 1 = 1970.
    int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    // Each two-digit field is printed digit by digit to keep its leading zero: a rest of 3661
    // gives 01:01:01.
    plat::fmt_format(out, 32, "%d-%c%c-%c%c %c%c:%c%c:%c%c", static_cast<int>(year), '0' + static_cast<int>(month / 10),
                     '0' + static_cast<int>(month % 10), '0' + static_cast<int>(day / 10),
                     '0' + static_cast<int>(day % 10), '0' + static_cast<int>(rest / 36000),
                     '0' + static_cast<int>(rest / 3600 % 10), '0' + static_cast<int>(rest % 3600 / 600),
                     '0' + static_cast<int>(rest % 600 / 60), '0' + static_cast<int>(rest % 60 / 10),
                     '0' + static_cast<int>(rest % 10));
    return out;
}

// Decimal text of a 64-bit count, with a minus sign when negative is set
// and, when group is set, a comma between each group of three digits.
const char* decimal64(uint64_t v, bool negative, bool group, char out[32]) {
    // Digits come out lowest first and are then copied in reverse. The longest result, 20 digits
    // with a sign, 6 commas and the end, takes 28 of the 32 bytes.
    char digits[24];
    size_t n = 0;
    // The body runs once even for 0, which gives "0" and not an empty text.
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v);
    size_t k = 0;
    if (negative) out[k++] = '-';
    while (n > 0) {
        out[k++] = digits[--n];
        // n is the number of digits still to come: 1234567 gets its commas with 6 and 3 left,
        // giving 1,234,567.
        if (group && n > 0 && n % 3 == 0) out[k++] = ',';
    }
    out[k] = '\0';
    return out;
}

const char* grouped64(uint64_t v, char out[32]) { return decimal64(v, false, true, out); }

// saved_percent for lengths past 32 bits: both scaled down alike first.
int32_t saved_percent64(uint64_t length, uint64_t stored) {
    // Shifting both by the same 8 bits keeps their proportion, give or take the bits dropped,
    // until both fit the 32-bit parameters.
    while (length > 0xFFFFFFFFu || stored > 0xFFFFFFFFu) {
        length >>= 8;
        stored >>= 8;
    }
    return saved_percent(static_cast<uint32_t>(length), static_cast<uint32_t>(stored));
}

// These widths must agree with those in print_line and in the totals row of list_tree, or the
// columns no longer line up.
void print_header(Row* r) {
    r->add("Kind", 6, false);
    r->add("Length", 13, true);
    r->add("Stored", 13, true);
    r->add("Ratio", 5, true);
    r->add("Modified (UTC)", 19, false);
    r->add("Mode", 4, false);
    r->print_then("Path");
}

// Filled by print_line alone, so a JSON listing leaves it at zero. The byte sums are 64-bit
// because many files together can pass 32 bits.
struct Totals {
    uint32_t files = 0, folders = 0, links = 0;
    uint64_t length = 0, stored = 0;
};

void print_line(const Tree& t, const qb::IndexEntry& e, Row* r, Totals* sum) {
    char len_text[32], stored_text[32], ratio[8], when[32], mode[8];
    char shown[SHOWN_PATH_CHARS];
    bool file = e.kind == qb::EntryKind::file;
    uint64_t stored = entry_stored(t, e);
    r->add(kind_name(e.kind), 6, false);
    r->add(file ? grouped64(e.length, len_text) : "", 13, true);
    r->add(file ? grouped64(stored, stored_text) : "", 13, true);
    r->add(file ? percent(saved_percent64(e.length, stored), ratio) : "", 5, true);
    r->add(utc_text(e.mtime_s, when), 19, false);
    // Four octal digits, the highest from bits 9 to 11: mode 0755 prints as 0755.
    plat::fmt_format(mode, sizeof mode, "%c%c%c%c", '0' + (e.mode >> 9 & 7), '0' + (e.mode >> 6 & 7),
                     '0' + (e.mode >> 3 & 7), '0' + (e.mode & 7));
    r->add(mode, 4, false);
    shown_entry(e, shown);
    if (e.kind == qb::EntryKind::link) {
        char target[qb::INDEX_MAX_PATH_BYTES + 1];
        char shown_target[SHOWN_PATH_CHARS];
        // The view carries a length and need not end in a zero byte, so the target is copied and
        // terminated for shown_path.
        std::string_view tv = entry_target(e);
        std::memcpy(target, tv.data(), tv.size());
        target[tv.size()] = '\0';
        size_t n = std::strlen(shown);
        // The target is appended in place, with only the room left after the path offered to it.
        plat::fmt_format(shown + n, sizeof shown - n, " -> %s", shown_path(target, shown_target, sizeof shown_target));
    }
    r->print_then(shown);
    switch (e.kind) {
    case qb::EntryKind::file: ++sum->files; break;
    case qb::EntryKind::folder: ++sum->folders; break;
    case qb::EntryKind::link: ++sum->links; break;
    }
    sum->length += e.length;
    sum->stored += stored;
}

void print_json_entry(const Tree& t, const qb::IndexEntry& e) {
    char num[32], num2[32];
    plat::con_puts(plat::Stream::out, "{");
    print_json_text("path", entry_path(e));
    // A negative time is negated as unsigned, since negating the lowest int64_t would overflow;
    // decimal64 then puts the sign back.
    plat::con_printf(plat::Stream::out, ",\"kind\":\"%s\",\"mode\":%u,\"mtime\":%s,\"mtime_ns\":%u", kind_name(e.kind),
                     e.mode,
                     decimal64(e.mtime_s < 0 ? 0 - static_cast<uint64_t>(e.mtime_s) : static_cast<uint64_t>(e.mtime_s),
                               e.mtime_s < 0, false, num),
                     e.mtime_ns);
    // Two numbers are made into text for the same call, so each needs its own buffer.
    plat::con_printf(plat::Stream::out, ",\"length\":%s,\"crc32\":%u,\"stored\":%s,\"first_member\":%u,\"members\":%u",
                     decimal64(e.length, false, false, num), e.crc, decimal64(entry_stored(t, e), false, false, num2),
                     e.first_member, e.members);
    if (e.kind == qb::EntryKind::link) {
        plat::con_puts(plat::Stream::out, ",");
        print_json_text("target", entry_target(e));
    }
    plat::con_printf(plat::Stream::out, ",\"whole\":%s", qb::entry_is_whole(t.matching, e) ? "true" : "false");
    if (e.problem == qb::EntryProblem::none) {
        plat::con_puts(plat::Stream::out, ",\"problem\":null}\n");
    } else {
        plat::con_printf(plat::Stream::out, ",\"problem\":\"%s\"}\n", qb::entry_problem_text(e.problem));
    }
}

void print_json_member(const Tree& t, uint16_t k) {
    const qb::IndexMember& m = t.index.member(k);
    plat::con_printf(plat::Stream::out, "{\"member\":%u,", k);
    print_json_text("name", std::string_view(m.name, std::strlen(m.name)));
    uint32_t record = t.matching.record_for(k);
    plat::con_printf(plat::Stream::out, ",\"stored\":%u,\"type\":%u,\"crc32\":%u", m.stored_size, m.type, m.crc);
    // A member of the index may match no record of the archive; its object then has a null record
    // and no offset.
    if (record == qb::NO_RECORD) {
        plat::con_puts(plat::Stream::out, ",\"record\":null}\n");
    } else {
        plat::con_printf(plat::Stream::out, ",\"record\":%u,\"offset\":%u}\n", record, t.record(record).offset);
    }
}

}  // namespace

int list_tree(const Args& a, const char* archive, const Tree& t) {
    const qb::TreeIndex& index = t.index;
    // Operand 0 is the archive, so the names start at 1, and matched + 1 keeps matched[i] in step
    // with operand[i].
    const char* const* names = a.operand + 1;
    uint16_t named = static_cast<uint16_t>(a.count - 1);
    bool matched[MAX_OPERANDS] = {};
    // The table members of the entries listed, for --json: a byte for each.
    plat::LargeBlock listed;
    if (a.json && !plat::large_resize(&listed, index.member_count)) {
        complain(a.command, "%s", "not enough memory to list the members");
        return EXIT_PROBLEM;
    }
    Row row;
    Totals sum;
    if (!a.json) print_header(&row);
    uint32_t problems = 0;
    for (uint32_t i = 0; i < index.entry_count; ++i) {
        const qb::IndexEntry& e = index.entry(i);
        if (!any_selects(names, named, entry_path(e), matched + 1)) continue;
        if (a.json) {
            print_json_entry(t, e);
            // An entry whose run lies outside the member table marks nothing, as its numbers would
            // index past the end of listed. A run with first_member 5 and members 3 marks bytes 5,
            // 6 and 7.
            for (uint32_t k = 0; k < e.members && e.problem != qb::EntryProblem::run_outside; ++k) {
                listed.bytes[e.first_member + k] = 1;
            }
        } else {
            print_line(t, e, &row, &sum);
        }
        // Counts an entry once even when both tests hold, and in both output forms.
        if (e.problem != qb::EntryProblem::none || !qb::entry_is_whole(t.matching, e)) ++problems;
    }
    if (a.json) {
        for (uint32_t k = 0; k < index.member_count; ++k) {
            // Goes by the marks, so a member shared by several entries is printed once, in table
            // order.
            if (listed.bytes[k]) print_json_member(t, static_cast<uint16_t>(k));
        }
        plat::large_release(&listed);
    } else {
        char what[96], len_text[32], stored_text[32], ratio[8];
        plat::fmt_format(what, sizeof what, "%u file%s, %u folder%s, %u link%s", sum.files, sum.files == 1 ? "" : "s",
                         sum.folders, sum.folders == 1 ? "" : "s", sum.links, sum.links == 1 ? "" : "s");
        row.add("", 6, false);
        row.add(grouped64(sum.length, len_text), 13, true);
        row.add(grouped64(sum.stored, stored_text), 13, true);
        row.add(percent(saved_percent64(sum.length, sum.stored), ratio), 5, true);
        row.add("", 19, false);
        row.add("", 4, false);
        row.print_then(what);
    }
    if (problems) {
        complain(a.command, "%u path%s cannot be given back; qbtool test tells why", problems,
                 problems == 1 ? "" : "s");
    }
    // Called ahead of the return, because inside its || the call would be skipped whenever
    // problems is not zero.
    bool nothing = named_nothing(a, matched, "path", archive);
    return problems || nothing ? EXIT_PROBLEM : EXIT_OK;
}

}  // namespace qbt
