// The archive's names, as every program that opens an archive settles them
// once from the name it was given: the path with its ".arc" rule, the folder
// beside it, the file a symbolic link at the path leads to, and the names of
// the backup and of the rebuild's scratch files, which live in that folder.
#pragma once

#include <cstdint>

namespace qb {

inline constexpr uint16_t MAX_PATH_CHARS = 63;

// The scratch files' own names, in the archive's folder.
inline constexpr const char* DATA_SCRATCH_NAME = "quilbox.$$$";
inline constexpr const char* DIR_SCRATCH_NAME = "__quilbo.__x";
inline constexpr uint16_t SCRATCH_PATH_BYTES = MAX_PATH_CHARS + 16;

// Filled whole by set_archive_path; until then it holds nothing to read.
struct ArchiveNames {
    char path[MAX_PATH_CHARS + 1];
    char folder[MAX_PATH_CHARS + 1];  // drive and folder of path, with its last separator
    char backup[MAX_PATH_CHARS + 8];  // path with the extension of its file name made "bak"
    char data_scratch[SCRATCH_PATH_BYTES];     // where the rebuild writes the new archive
    char records_scratch[SCRATCH_PATH_BYTES];  // where the rebuild keeps the new records meanwhile
};

// Sets every name from arg (".arc" added when it holds no dot). False when
// the path would exceed 63 characters.
bool set_archive_path(const char* arg, ArchiveNames* n);

// For a command that writes beside the archive: when the path is a symbolic
// link, every name is set anew from the file it leads to, so that the new
// archive replaces that file, the scratch files and the backup are made
// beside it, and the link stays. False when that name would exceed 63
// characters.
bool follow_archive_link(ArchiveNames* n);

}  // namespace qb
