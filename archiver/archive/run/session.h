// What the front end settles before a command runs, and every command reads:
// the archive's names, the flags, tail_fill, the workspace with the name
// list, and the reporter that words what the run does.
#pragma once

#include <cstdint>

#include "archive/run/report.h"
#include "archive/run/workspace.h"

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
    Workspace* work = nullptr;     // the name list and the tables the command works in
    Reporter* reporter = nullptr;  // null: the run reports nothing
};

}  // namespace qb
