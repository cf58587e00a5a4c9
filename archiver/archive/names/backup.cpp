// The quick update's ".bak" copy, and the backup name every changing
// command shares.
#include "archive/names/backup.h"

#include <cstring>

#include "archive/run/file_copy.h"
#include "archive/run/name_list.h"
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

void backup_name(const char* archive_path, char* out, uint16_t cap) {
    size_t len = strnlen(archive_path, cap - 5);
    std::memcpy(out, archive_path, len);
    out[len] = '\0';
    char* dot = std::strrchr(out + (file_name_start(out) - out), '.');
    if (dot) {
        std::memcpy(dot + 1, "bak", 4);
    } else {
        std::memcpy(out + len, ".bak", 5);
    }
}

void backup_by_copy(const Session& s, plat::File* archive) {
    char bak[MAX_PATH_CHARS + 8];
    backup_name(s.archive_path, bak, sizeof bak);
    // An archive named like its backup is not copied onto itself.
    if (same_dos_name(bak, s.archive_path)) return;
    // Nor onto a backup name that leads to it (a second name, a link): the
    // copy would empty the archive. That name goes, and the copy is made new.
    bool clear = !plat::fs_same_file(bak, s.archive_path) || plat::fs_remove(bak);
    bool made = false;
    if (clear && plat::proc_copy_by_interpreter(s.archive_path, bak)) {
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
