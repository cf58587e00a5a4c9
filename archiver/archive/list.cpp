// The list command: every member's name, one per line, in directory order.
#include "archive/archive.h"
#include "archive/commands.h"

namespace qb {

int list_members(const Session& s, plat::File* archive) {
    uint16_t count = 0;
    if (open_directory(archive, s.tail_fill, &count)) {
        for (uint32_t i = 0; i < count; ++i) {
            DirEntry e;
            if (!read_dir_entry(archive, &e)) break;
            report(s.reporter, Event::listed, e.name);
        }
    }
    plat::file_close(archive);
    return EXIT_OK;
}

}  // namespace qb
