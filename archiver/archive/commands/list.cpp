// The list command: every member's name, one per line, in directory order.
#include "archive/format/archive.h"
#include "archive/commands/commands.h"
#include "archive/format/dir_cursor.h"

namespace qb {

int list_members(const Session& s, plat::File* archive) {
    DirCursor records;
    CursorStep step = open_dir_cursor(archive, s.tail_fill, &records) ? CursorStep::record : CursorStep::failed;
    DirEntry e;
    while (step == CursorStep::record && (step = next_dir_record(&records, &e)) == CursorStep::record) {
        report(s.reporter, Event::listed, e.name);
    }
    plat::file_close(archive);
    if (step == CursorStep::failed) {
        report(s.reporter, Event::dir_unreadable, s.names.path);
        return EXIT_FAILED;
    }
    return EXIT_OK;
}

}  // namespace qb
