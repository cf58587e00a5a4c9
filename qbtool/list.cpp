// qbtool list: the paths of the archive's tree where it holds a tree index
// (list_tree.cpp); otherwise, and with --members, every member in directory
// order with its length (compressed members are expanded to learn it),
// stored size, ratio, method and offset, and the totals; or, with --json,
// one JSON object per member. An archive of the old layout is listed from
// its headers.
#include <cstring>

#include "archive/format/member.h"
#include "members.h"
#include "platform/format.h"
#include "row.h"
#include "selector.h"
#include "tool.h"
#include "tree.h"
#include "workspace.h"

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

// The members in directory order, those the names pick (by name) when
// names are given. Returns the exit code.
int list_members(const Args& a, OpenArchive* archive, Members* in_order) {
    OpenArchive& arc = *archive;
    const char* const* names = a.operand + 1;
    uint16_t named = static_cast<uint16_t>(a.count - 1);
    bool matched[MAX_OPERANDS] = {};
    Row row;
    if (!a.json) print_row(&row, "Name", "Length", "Stored", "Ratio", "Method", "Offset");
    Totals t;
    Members& m = *in_order;
    bool readable = open_members(&arc, &m);
    qb::DirEntry e;
    MemberStep step = MemberStep::end;
    while (readable && (step = next_member(&m, &e)) == MemberStep::member) {
        if (!any_selects(names, named, std::string_view(e.name, std::strlen(e.name)), matched + 1)) continue;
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
    if (!a.json) {
        char members[32], len_text[16], size_text[16], ratio_text[8];
        plat::fmt_format(members, sizeof members, "%u member%s", t.members, t.members == 1 ? "" : "s");
        print_row(&row, members, grouped(t.length, len_text), grouped(t.stored, size_text),
                  percent(saved_percent(t.length, t.stored), ratio_text), "", "");
    }
    if (!readable) {
        complain(a.command, "%s cannot be read to its end; qbtool test tells why", arc.names.path);
        return EXIT_PROBLEM;
    }
    if (t.unknown) {
        complain(a.command, "%u member%s could not be expanded; qbtool test tells why", t.unknown,
                 t.unknown == 1 ? "" : "s");
        return EXIT_PROBLEM;
    }
    return named_nothing(a, matched, "member", arc.names.path) ? EXIT_PROBLEM : EXIT_OK;
}

}  // namespace

int run_list(const Args& a, Workspace* w) {
    OpenArchive arc;
    if (!open_archive(a.command, a.operand[0], &arc)) return EXIT_USAGE;
    Tree& tree = w->tree;
    TreeLoad loaded = a.members ? TreeLoad::none : open_tree(a.command, &arc, &tree);
    int result = EXIT_OK;
    if (loaded == TreeLoad::loaded) {
        result = list_tree(a, arc.names.path, tree);
        close_tree(&tree);
    } else {
        result = list_members(a, &arc, &w->members);
        if (loaded == TreeLoad::refused) result = EXIT_PROBLEM;
    }
    close_archive(&arc);
    return result;
}

}  // namespace qbt
