// The rename command: one record of the in-memory directory gets a new name,
// the table is sorted again and written back over the old directory. Member
// data is not touched.
#include "archive/archive.h"
#include "archive/commands.h"
#include "archive/directory.h"
#include "platform/console.h"

namespace qb {
namespace {

int finish(plat::File* archive, Directory* d, int result) {
    release_directory(d);
    if (!plat::file_close(archive)) result = 8;
    return result;
}

}  // namespace

int rename_member(const Session& s, plat::File* archive) {
    Directory d;
    uint32_t distance = 0;
    uint32_t length = 0;
    if (!load_directory(archive, s.tail_fill, &d, &distance) || !plat::file_length(archive, &length)) {
        if (!s.quiet) plat::con_puts(plat::Stream::err, "\nNot enough memory to read archive directory\n");
        return finish(archive, &d, 8);
    }
    const uint32_t data_end = length - distance;
    if (s.names->count == 0 || (s.names->count == 1 && !s.quiet)) {
        plat::con_puts(plat::Stream::err, "\nTwo filenames required\n");
        return finish(archive, &d, 8);
    }
    if (s.names->count == 1) return finish(archive, &d, 8);

    const char* old_name = s.names->name(0);
    std::optional<uint16_t> at = find_dir_entry(d, old_name);
    if (!at) {
        if (!s.quiet) plat::con_printf(plat::Stream::err, "\nFile %s not found in %s", old_name, s.archive_path);
        return finish(archive, &d, 8);
    }
    DirEntry e = get_dir_entry(d, *at);
    set_entry_name(&e, s.names->name(1));
    put_dir_entry(&d, *at, e);
    sort_directory(&d);
    if (!save_directory(archive, d, data_end)) {
        plat::con_printf(plat::Stream::err, "\nError: the directory of %s could not be written\n", s.archive_path);
        return finish(archive, &d, 8);
    }
    return finish(archive, &d, 0);
}

}  // namespace qb
