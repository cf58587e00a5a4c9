// qbtool list: every member in directory order with its length (compressed
// members are expanded to learn it), stored size, ratio, method and offset,
// and the totals; or, with --json, one JSON object per member. An archive
// of the old layout is listed from its headers.
#include <cstring>

#include "archive/member.h"
#include "members.h"
#include "platform/format.h"
#include "tool.h"

namespace qbt {
namespace {

const char* method_of(const qb::DirEntry& e) {
    if (e.type == qb::TYPE_STORED) return "stored";
    return e.type == qb::TYPE_WIDE ? "LZW 12-bit" : "LZW 11-bit";
}

const char* json_method_of(const qb::DirEntry& e) {
    if (e.type == qb::TYPE_STORED) return "stored";
    return e.type == qb::TYPE_WIDE ? "lzw12" : "lzw11";
}

// One line of the table, built column by column.
struct Row {
    char text[160];
    size_t n = 0;

    void add(const char* s, size_t width, bool right) {
        size_t len = std::strlen(s);
        size_t pad = len < width ? width - len : 0;
        if (n > 0) put(' ', 2);
        if (right) put(' ', pad);
        for (size_t i = 0; i < len && n + 1 < sizeof text; ++i) text[n++] = s[i];
        if (!right) put(' ', pad);
    }
    void put(char c, size_t k) {
        for (size_t i = 0; i < k && n + 1 < sizeof text; ++i) text[n++] = c;
    }
    void print() {
        while (n > 0 && text[n - 1] == ' ') --n;
        text[n++] = '\n';
        plat::con_write(plat::Stream::out, text, n);
        n = 0;
    }
};

void print_row(Row* r, const char* name, const char* length, const char* stored, const char* ratio, const char* method,
               const char* offset) {
    r->add(name, 12, false);
    r->add(length, 10, true);
    r->add(stored, 10, true);
    r->add(ratio, 5, true);
    r->add(method, 10, false);
    r->add(offset, 11, true);
    r->print();
}

const char* percent(int32_t p, char* out) {
    plat::fmt_format(out, 8, "%d%%", static_cast<int>(p));
    return out;
}

struct Totals {
    uint32_t members = 0;
    uint32_t length = 0;   // of the members whose length is known
    uint32_t stored = 0;   // of the same members
    uint32_t unknown = 0;  // members that could not be expanded
};

// One member: its line or JSON object. known is false when a compressed
// member could not be expanded (its length is then not shown).
void list_member(const Args& a, Row* row, const qb::DirEntry& e, bool known, uint16_t length) {
    if (a.json) {
        plat::con_puts(plat::Stream::out, "{");
        print_json_text("name", std::string_view(e.name, std::strlen(e.name)));
        if (known) {
            plat::con_printf(plat::Stream::out, ",\"length\":%u,\"stored\":%u,\"ratio\":%d", length, e.size,
                             static_cast<int>(saved_percent(length, e.size)));
        } else {
            plat::con_printf(plat::Stream::out, ",\"length\":null,\"stored\":%u,\"ratio\":null", e.size);
        }
        plat::con_printf(plat::Stream::out, ",\"method\":\"%s\",\"type\":%u,\"offset\":%u}\n", json_method_of(e),
                         e.type, e.offset);
        return;
    }
    char shown[SHOWN_NAME_CHARS], len_text[16], size_text[16], ratio_text[8], offset_text[16];
    print_row(row, shown_name(e.name, shown), known ? grouped(length, len_text) : "?", grouped(e.size, size_text),
              known ? percent(saved_percent(length, e.size), ratio_text) : "?", method_of(e),
              grouped(e.offset, offset_text));
}

}  // namespace

int run_list(const Args& a) {
    OpenArchive arc;
    if (!open_archive(a.command, a.operand[0], &arc)) return EXIT_USAGE;
    Row row;
    if (!a.json) print_row(&row, "Name", "Length", "Stored", "Ratio", "Method", "Offset");
    Totals t;
    static Members m;
    m = Members{};
    bool readable = open_members(&arc, &m);
    qb::DirEntry e;
    MemberStep step = MemberStep::end;
    while (readable && (step = next_member(&m, &e)) == MemberStep::member) {
        // The old layout stores every member as it is: its length is its size.
        uint16_t length = e.size;
        bool known = true;
        if (arc.layout != qb::Layout::old) {
            plat::Block bytes;
            known = qb::read_member(arc.file, arc.length, e, &bytes, &length) == qb::MemberRead::ok;
            plat::mem_release(&bytes);
        }
        list_member(a, &row, e, known, length);
        ++t.members;
        if (known) {
            t.length += length;
            t.stored += e.size;
        } else {
            ++t.unknown;
        }
    }
    if (step == MemberStep::failed) readable = false;
    close_archive(&arc);
    if (!a.json) {
        char members[32], len_text[16], size_text[16], ratio_text[8];
        plat::fmt_format(members, sizeof members, "%u member%s", t.members, t.members == 1 ? "" : "s");
        print_row(&row, members, grouped(t.length, len_text), grouped(t.stored, size_text),
                  percent(saved_percent(t.length, t.stored), ratio_text), "", "");
    }
    if (!readable) {
        complain(a.command, "%s cannot be read to its end; qbtool test tells why", arc.s.archive_path);
        return EXIT_PROBLEM;
    }
    if (t.unknown) {
        complain(a.command, "%u member%s could not be expanded; qbtool test tells why", t.unknown,
                 t.unknown == 1 ? "" : "s");
        return EXIT_PROBLEM;
    }
    return EXIT_OK;
}

}  // namespace qbt
