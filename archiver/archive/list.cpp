// The list command: every member's name, one per line, in directory order.
#include "archive/archive.h"
#include "archive/commands.h"
#include "archive/dir_cursor.h"

namespace qb {

int list_members(const Session& s, plat::File* archive) {
    DirCursor records;
    if (open_dir_cursor(archive, s.tail_fill, &records)) {
        DirEntry e;
        while (next_dir_record(&records, &e) == CursorStep::record) report(s.reporter, Event::listed, e.name);
    }
    plat::file_close(archive);
    return EXIT_OK;
}

}  // namespace qb
