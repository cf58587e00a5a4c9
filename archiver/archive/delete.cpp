// The delete command: one pass over the sorted directory and the sorted name
// list together, every member that stays copied into a new archive that then
// takes the old one's place. Only one record is held at a time. The records
// are read through a second handle on the same file where one can be had,
// so that reading member data between them does not throw away the records
// read ahead.
#include "archive/archive.h"
#include "archive/commands.h"
#include "archive/rebuild.h"

namespace qb {

int delete_members(const Session& s, plat::File* archive) {
    Rebuild rb;
    if (!begin_rebuild(s, &rb)) {
        plat::file_close(archive);
        return EXIT_FAILED;
    }
    plat::File* second = plat::file_open_again(archive, s.archive_path);
    plat::File* records = second ? second : archive;
    int result = EXIT_FAILED;
    uint16_t left = 0;  // old records not yet read
    if (!open_directory(records, s.tail_fill, &left)) rb.failed = true;
    uint16_t count = left;  // records of the new archive

    for (uint16_t i = 0; i < s.names->count && !rb.failed; ++i) {
        const char* wanted = s.names->name(i);
        bool found = false;
        bool passed = false;  // the scan stopped at a record that is not the wanted one
        while (left > 0) {
            DirEntry e;
            if (!read_dir_entry(records, &e)) {
                rb.failed = true;
                break;
            }
            --left;
            // The list is in the order of the names' file-name parts, and so
            // is the scan; only the whole name matches (one with a drive or
            // directory never does).
            if (compare_entry_names(e.name, s.names->part[i]) < 0) {
                if (!copy_member(archive, e, &rb)) break;
                continue;
            }
            found = compare_entry_with_name(e, wanted) == 0;
            passed = !found;
            break;
        }
        if (rb.failed) break;
        if (found) {
            --count;
            report(s.reporter, Event::deleted, wanted);
            result = EXIT_OK;
            continue;
        }
        if (passed) {
            // The record that stopped the scan is read again for the next name.
            if (!plat::file_seek_cur(records, -static_cast<int32_t>(DIR_ENTRY_BYTES))) rb.failed = true;
            ++left;
        }
        report(s.reporter, Event::delete_not_found, wanted);
    }
    if (!rb.failed) copy_remaining_members(records, archive, s.tail_fill, &rb);
    plat::file_close(second);
    if (!complete_rebuild(s, &rb, archive, count)) return EXIT_FAILED;
    return result;
}

}  // namespace qb
