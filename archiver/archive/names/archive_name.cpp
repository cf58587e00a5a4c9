// set_archive_path and follow_archive_link of archive_name.h: the one place
// the names beside the archive are worked out from its path.
#include "archive/names/archive_name.h"

#include <cstring>

#include "archive/run/name_list.h"
#include "platform/filesys.h"

namespace qb {
namespace {

// out: folder followed by name.
void join(const char* folder, const char* name, char* out, uint16_t cap) {
    size_t d = strnlen(folder, cap - 1);
    std::memcpy(out, folder, d);
    size_t n = strnlen(name, cap - 1 - d);
    std::memcpy(out + d, name, n);
    out[d + n] = '\0';
}

// The backup name: the path with the extension of its file-name part
// replaced by "bak" (added after a dot when there is none).
void backup_name(const char* path, char* out, uint16_t cap) {
    size_t len = strnlen(path, cap - 5);
    std::memcpy(out, path, len);
    out[len] = '\0';
    char* dot = std::strrchr(out + (file_name_start(out) - out), '.');
    if (dot) {
        std::memcpy(dot + 1, "bak", 4);
    } else {
        std::memcpy(out + len, ".bak", 5);
    }
}

// Every name from n->path: the folder (a drive with its colon, then up to
// the last separator), the backup and the scratch files.
void names_from_path(ArchiveNames* n) {
    size_t dir_len = static_cast<size_t>(file_name_start(n->path) - n->path);
    std::memcpy(n->folder, n->path, dir_len);
    n->folder[dir_len] = '\0';
    backup_name(n->path, n->backup, sizeof n->backup);
    join(n->folder, DATA_SCRATCH_NAME, n->data_scratch, sizeof n->data_scratch);
    join(n->folder, DIR_SCRATCH_NAME, n->records_scratch, sizeof n->records_scratch);
}

}  // namespace

bool set_archive_path(const char* arg, ArchiveNames* n) {
    size_t len = std::strlen(arg);
    bool add_ext = std::strchr(arg, '.') == nullptr;
    if (len + (add_ext ? 4 : 0) > MAX_PATH_CHARS) return false;
    std::memcpy(n->path, arg, len + 1);
    if (add_ext) std::memcpy(n->path + len, ".arc", 5);
    names_from_path(n);
    return true;
}

bool follow_archive_link(ArchiveNames* n) {
    char target[MAX_PATH_CHARS + 1];
    switch (plat::fs_link_target(n->path, target, sizeof target)) {
    case plat::LinkTarget::none:
    case plat::LinkTarget::not_kept: return true;
    case plat::LinkTarget::too_long: return false;
    case plat::LinkTarget::found: break;
    }
    std::memcpy(n->path, target, sizeof target);
    names_from_path(n);
    return true;
}

}  // namespace qb
