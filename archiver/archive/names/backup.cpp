// The quick update's ".bak" copy, and the test of two DOS names for one file.
#include "archive/names/backup.h"


#include "archive/run/file_copy.h"
#include "platform/filesys.h"
#include "platform/process.h"

namespace qb {
namespace {

// Copies the archive byte for byte to the backup name. False on any failure;
// a partial copy is then removed.
bool copy_directly(plat::File* archive, const char* bak) {
    uint32_t keep = 0;
    uint32_t length = 0;
    if (!plat::file_tell(archive, &keep) || !plat::file_length(archive, &length)) return false;
    plat::File* out = plat::file_open(bak, plat::OpenMode::create, plat::open_no_follow | plat::open_durable);
    bool ok = out != nullptr && copy_range(archive, 0, out, 0, length);
    if (out) {
        ok = plat::file_sync(out) && ok;
        ok = plat::file_close(out) && ok;
        if (!ok) plat::fs_remove(bak);
    }
    return plat::file_seek_set(archive, keep) && ok;
}

// True when the file named bak is as long as the archive.
bool is_whole_copy(plat::File* archive, const char* bak) {
    uint32_t length = 0;
    plat::FileStatus st;
    return plat::file_length(archive, &length) && plat::fs_status(bak, &st) && st.size_bytes == length;
}

}  // namespace

bool same_dos_name(const char* a, const char* b) {
    for (;; ++a, ++b) {
        char ca = (*a >= 'A' && *a <= 'Z') ? static_cast<char>(*a + ('a' - 'A')) : *a;
        char cb = (*b >= 'A' && *b <= 'Z') ? static_cast<char>(*b + ('a' - 'A')) : *b;
        if (ca == '/') ca = '\\';
        if (cb == '/') cb = '\\';
        if (ca != cb) return false;
        if (ca == '\0') return true;
    }
}

void backup_by_copy(const Session& s, plat::File* archive) {
    const char* bak = s.names.backup;
    // An archive named like its backup is not copied onto itself.
    if (same_dos_name(bak, s.names.path)) return;
    // Nor onto a backup name that leads to it (a second name, a link): the
    // copy would empty the archive. That name goes, and the copy is made new.
    bool clear = !plat::fs_same_file(bak, s.names.path) || plat::fs_remove(bak);
    bool made = false;
    if (clear && plat::proc_copy_by_interpreter(s.names.path, bak)) {
        // The interpreter's copy tells nothing of a full disk or a file it
        // could not write: its length does. A copy cut short is not kept.
        made = is_whole_copy(archive, bak);
        if (!made) plat::fs_remove(bak);
    } else if (clear) {
        made = copy_directly(archive, bak);
    }
    if (!made) report(s.reporter, Event::backup_failed, bak);
}

}  // namespace qb
