// qbtool test of an archive's tree: every entry as the index reader took
// it, and every byte of every file, its members' stored blocks against the
// CRC-32s the index holds and its expanded bytes against its own.
#include "platform/format.h"
#include "test_check.h"
#include "tree.h"

namespace qbt {
namespace {

class FileChecker final : public FileVisitor {
public:
    FileChecker(Check* c, OpenArchive* arc, const Tree& t) : c_(c), arc_(arc), t_(t) {}

    bool wants(uint32_t) override { return true; }

    // The stored blocks first: a file one of whose blocks is not the one
    // packed is named once, for that, and not expanded.
    bool begin(uint32_t i) override {
        const qb::IndexEntry& e = t_.index.entry(i);
        uint16_t member = 0;
        bool read = false;
        if (stored_blocks_match(arc_, t_, e, &member, &read)) return true;
        char name[SHOWN_NAME_CHARS];
        char text[SHOWN_NAME_CHARS + 64];
        plat::fmt_format(text, sizeof text, stored_block_text(read), shown_name(t_.index.member(member).name, name));
        problem(e, text);
        return false;
    }

    bool piece(uint32_t, const plat::Block&, uint16_t) override { return true; }

    void end(uint32_t i, FileVerdict v) override {
        if (v != FileVerdict::whole) problem(t_.index.entry(i), verdict_text(v));
    }

    void problem(const qb::IndexEntry& e, const char* text) {
        char shown[SHOWN_PATH_CHARS];
        report_shown(c_, shown_entry(e, shown), "%s", text);
    }

private:
    Check* c_;
    OpenArchive* arc_;
    const Tree& t_;
};

}  // namespace

void test_tree(Check* c, OpenArchive* arc, const Tree& t) {
    FileChecker checker(c, arc, t);
    for (uint32_t i = 0; i < t.index.entry_count; ++i) {
        const qb::IndexEntry& e = t.index.entry(i);
        if (e.problem != qb::EntryProblem::none) {
            checker.problem(e, qb::entry_problem_text(e.problem));
        } else if (!qb::entry_is_whole(t.matching, e)) {
            checker.problem(e, "its members are gone from the archive");
        }
    }
    if (!visit_files(arc, t, &checker)) report_shown(c, "archive", "%s", "not enough memory to check the tree's files");
}

}  // namespace qbt
