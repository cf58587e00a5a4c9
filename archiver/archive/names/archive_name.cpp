// set_archive_path and follow_archive_link of archive_name.h.
#include "archive/names/archive_name.h"

#include <cstring>

#include "platform/filesys.h"

namespace qb {
namespace {

// archive_dir from archive_path: a drive with its colon, then up to the last separator.
void set_archive_dir(Session* s) {
    const char* path = s->archive_path;
    size_t dir_len = static_cast<size_t>(file_name_start(path) - path);
    std::memcpy(s->archive_dir, path, dir_len);
    s->archive_dir[dir_len] = '\0';
}

}  // namespace

bool set_archive_path(const char* arg, Session* s) {
    size_t len = std::strlen(arg);
    bool add_ext = std::strchr(arg, '.') == nullptr;
    if (len + (add_ext ? 4 : 0) > MAX_PATH_CHARS) return false;
    std::memcpy(s->archive_path, arg, len + 1);
    if (add_ext) std::memcpy(s->archive_path + len, ".arc", 5);
    set_archive_dir(s);
    return true;
}

bool follow_archive_link(Session* s) {
    char target[MAX_PATH_CHARS + 1];
    switch (plat::fs_link_target(s->archive_path, target, sizeof target)) {
    case plat::LinkTarget::none:
    case plat::LinkTarget::not_kept: return true;
    case plat::LinkTarget::too_long: return false;
    case plat::LinkTarget::found: break;
    }
    std::memcpy(s->archive_path, target, sizeof target);
    set_archive_dir(s);
    return true;
}

}  // namespace qb
