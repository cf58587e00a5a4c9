// The DOS build reads no tree index: it takes every member as it is, and
// says once when the archive holds a tree that it does not give back.
#include "archive/format/dir_cursor.h"
#include "extract.h"
#include "test_check.h"
#include "tree.h"

namespace qbt {

TreeLoad open_tree(const char* command, OpenArchive* arc, Tree*) {
    if (arc->layout != qb::Layout::current) return TreeLoad::none;
    qb::DirCursor cursor;
    qb::DirEntry e;
    if (!qb::open_dir_cursor(arc->file, arc->tail_fill, &cursor)) return TreeLoad::none;
    while (qb::next_dir_record(&cursor, &e) == qb::CursorStep::record) {
        if (qb::is_index_member_name(e.name)) {
            complain(command,
                     "note: %s holds a tree of folders, which this DOS build does not give back: its members are "
                     "taken as they are",
                     arc->names.path);
            break;
        }
    }
    return TreeLoad::none;
}

// Never reached: open_tree loads no tree here.
void close_tree(Tree*) {}
int list_tree(const Args&, const char*, const Tree&) { return EXIT_OK; }
void test_tree(Check*, OpenArchive*, const Tree&) {}
bool extract_tree(ExtractRun*) { return true; }

}  // namespace qbt
