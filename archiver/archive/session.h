// What the front end settles before a command runs, and every command reads:
// the archive's names, the flags, tail_fill, the name list and the reporter
// that words what the run does.
#pragma once

#include <cstdint>

#include "archive/name_list.h"
#include "archive/report.h"

namespace qb {

inline constexpr uint16_t MAX_PATH_CHARS = 63;

struct Session {
    bool quiet = false;
    bool names_from_stdin = false;
    bool no_backup = false;
    bool compress_members = true;
    char archive_path[MAX_PATH_CHARS + 1] = {};
    char archive_dir[MAX_PATH_CHARS + 1] = {};  // drive and directory of archive_path, with its last separator
    uint32_t tail_fill = 0;
    NameList* names = nullptr;
    Reporter* reporter = nullptr;  // null: the run reports nothing
};

}  // namespace qb
