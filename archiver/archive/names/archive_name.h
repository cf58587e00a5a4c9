// The archive's names, as every program that opens an archive settles them
// from the name it was given: archive_path with its ".arc" rule, archive_dir
// beside it, and the file a symbolic link at archive_path leads to.
#pragma once

#include "archive/run/session.h"

namespace qb {

// Sets archive_path (".arc" added when the argument holds no dot) and
// archive_dir. False when the path would exceed 63 characters.
bool set_archive_path(const char* arg, Session* s);

// For a command that writes beside the archive: when archive_path is a
// symbolic link, archive_path and archive_dir are set to name the file it
// leads to, so that the new archive replaces that file, the scratch files
// and the backup are made beside it, and the link stays. False when that
// name would exceed 63 characters.
bool follow_archive_link(Session* s);

}  // namespace qb
