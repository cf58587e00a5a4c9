// The rename command: one record of the in-memory directory gets a new name
// and the table is sorted again. Member data is not changed.
//
// The new directory is not written over the old one: a kill can stop a write
// of more than a page part way, and neither an overwrite in place nor a copy
// written after the end of the file is then a whole directory. The member
// data is copied as it lies into a new archive with the new directory, which
// takes the old one's place in one step (the rebuild of update and delete,
// without a backup): after a kill, a full disk or a failed write the archive
// has the old directory or the new one.
#include "archive/format/archive.h"
#include "archive/commands/commands.h"
#include "archive/format/directory.h"
#include "archive/run/file_copy.h"
#include "archive/run/rebuild.h"
#include "archive/run/workspace.h"

namespace qb {
namespace {

int finish(plat::File* archive, Directory* d, int result) {
    release_directory(d);
    if (!plat::file_close(archive)) result = EXIT_FAILED;
    return result;
}

}  // namespace

int rename_member(const Session& s, plat::File* archive) {
    Directory d;
    uint32_t distance = 0;
    uint32_t length = 0;
    if (!load_directory(archive, s.tail_fill, &d, &distance) || !plat::file_length(archive, &length)) {
        report(s.reporter, Event::rename_no_directory);
        return finish(archive, &d, EXIT_FAILED);
    }
    const uint32_t data_end = length - distance;
    if (s.work->names.count < 2) {
        report(s.reporter, s.work->names.count == 0 ? Event::two_names_required : Event::second_name_missing);
        return finish(archive, &d, EXIT_FAILED);
    }

    const char* old_name = s.work->names.name(0);
    std::optional<uint16_t> at = find_dir_entry(d, old_name);
    if (!at) {
        report(s.reporter, Event::not_in_archive, old_name, s.names.path);
        return finish(archive, &d, EXIT_FAILED);
    }
    DirEntry e = get_dir_entry(d, *at);
    set_entry_name(&e, s.work->names.name(1));
    put_dir_entry(&d, *at, e);
    sort_directory(&d);

    Rebuild rb;
    if (!begin_rebuild(s, &rb)) return finish(archive, &d, EXIT_FAILED);
    if (!copy_range(archive, 0, rb.data, 0, data_end) ||
        (d.count > 0 &&
         !plat::file_write_far(rb.dir, d.table.bytes, static_cast<uint16_t>(d.count * DIR_ENTRY_BYTES)))) {
        rb.failed = true;
    }
    rb.data_end = data_end;
    Session without_backup = s;  // the rename keeps no backup
    without_backup.no_backup = true;
    bool installed = complete_rebuild(without_backup, &rb, archive, d.count);
    release_directory(&d);
    return installed ? EXIT_OK : EXIT_FAILED;
}

}  // namespace qb
