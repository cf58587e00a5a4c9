// The delete command: one pass over the sorted directory and the sorted name
// list together, every member that stays copied into a new archive that then
// takes the old one's place. The records are read through a directory
// cursor, a few at a time, on a second handle where one can be had, so that
// reading member data between them does not move the records' handle.
#include "archive/format/archive.h"
#include "archive/commands/commands.h"
#include "archive/run/rebuild.h"
#include "archive/run/workspace.h"

namespace qb {

int delete_members(const Session& s, plat::File* archive) {
    Rebuild rb;
    if (!begin_rebuild(s, &rb)) {
        plat::file_close(archive);
        return EXIT_FAILED;
    }
    plat::File* second = plat::file_open_again(archive, s.names.path);
    DirCursor records;
    if (!open_dir_cursor(second ? second : archive, s.tail_fill, &records)) rb.failed = true;
    int result = EXIT_FAILED;
    uint16_t count = records.count;  // records of the new archive

    for (uint16_t i = 0; i < s.work->names.count && !rb.failed; ++i) {
        const char* wanted = s.work->names.name(i);
        bool found = false;
        bool passed = false;  // the scan stopped at a record that is not the wanted one
        DirEntry e;
        CursorStep step;
        while ((step = next_dir_record(&records, &e)) == CursorStep::record) {
            // The list is in the order of the names' file-name parts, and so
            // is the scan; only the whole name matches (one with a drive or
            // directory never does).
            if (compare_entry_names(e.name, s.work->names.part[i]) < 0) {
                if (!copy_member(archive, e, &rb)) break;
                continue;
            }
            found = compare_entry_with_name(e, wanted) == 0;
            passed = !found;
            break;
        }
        if (step == CursorStep::failed) rb.failed = true;
        if (rb.failed) break;
        if (found) {
            --count;
            report(s.reporter, Event::deleted, wanted);
            result = EXIT_OK;
            continue;
        }
        // The record that stopped the scan is read again for the next name.
        if (passed) seek_dir_record(&records, static_cast<uint16_t>(records.next - 1));
        report(s.reporter, Event::delete_not_found, wanted);
    }
    if (!rb.failed) copy_remaining_members(&records, archive, &rb);
    plat::file_close(second);
    if (!complete_rebuild(s, &rb, archive, count)) return EXIT_FAILED;
    return result;
}

}  // namespace qb
