// What the front end settles before a command runs, and every command reads:
// the run's options, the archive's names, tail_fill, and the services the
// run is given: the workspace with the name list, and the reporter that
// words what the run does. The workspace is only named here, so that what
// reads a Session does not take in the tables of the commands that use it.
#pragma once

#include <cstdint>

#include "archive/names/archive_name.h"
#include "archive/run/report.h"

namespace qb {

struct Workspace;  // workspace.h

struct Session {
    bool quiet = false;
    bool names_from_stdin = false;
    bool no_backup = false;
    bool compress_members = true;
    ArchiveNames names;
    uint32_t tail_fill = 0;
    Workspace* work = nullptr;     // the name list and the tables the command works in
    Reporter* reporter = nullptr;  // null: the run reports nothing
};

}  // namespace qb
