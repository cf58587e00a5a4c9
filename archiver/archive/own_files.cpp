// skip_own_file of own_files.h.
#include "archive/own_files.h"

#include "archive/rebuild.h"
#include "platform/console.h"
#include "platform/filesys.h"

namespace qb {
namespace {

// What name is of the archive's own files, or null.
const char* own_file_kind(const Session& s, const char* name) {
    // The first match decides the wording: where the backup name leads to the archive too, the
    // archive is what is reported.
    if (plat::fs_same_file(name, s.archive_path)) return "the archive itself";
    // One buffer serves the backup and both scratch names in turn, each compared before the next
    // overwrites it.
    char other[SCRATCH_PATH_BYTES];
    backup_name(s.archive_path, other, sizeof other);
    if (plat::fs_same_file(name, other)) return "the archive's backup";
    const char* const scratch_files[] = {DATA_SCRATCH_NAME, DIR_SCRATCH_NAME};
    for (const char* scratch : scratch_files) {
        scratch_name(s, scratch, other, sizeof other);
        if (plat::fs_same_file(name, other)) return "a scratch file of the archive";
    }
    return nullptr;
}

}  // namespace

bool skip_own_file(const Session& s, const char* name) {
    const char* kind = own_file_kind(s, name);
    if (!kind) return false;
    // Quiet drops the message alone: the result stays true, so the caller still skips the file.
    if (!s.quiet) plat::con_printf(plat::Stream::err, "\nFile %s is %s; it was not added", name, kind);
    return true;
}

}  // namespace qb
