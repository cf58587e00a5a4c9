// tree.h's folders on the backends that hold a folder by its path, DOS and
// Windows: a name is joined to the path and handed to the file layer, which
// takes it as it takes every other name. Each backend gives the room a path
// takes (named_folder_target.h), the records, what tells a link and the
// removal of a folder.
#pragma once

#include <cstdint>

#include "named_folder_target.h"
#include "platform/files.h"

namespace plat {

struct Folder {
    char path[NAMED_PATH_BYTES];  // as the file layer takes names, with a separator at its end; "" for the current
                                  // folder
    uint16_t length;              // of path
};

}  // namespace plat

namespace plat::common {

// A record for a folder, from the backend; null when none can be had.
Folder* new_named_folder();
void free_named_folder(Folder* folder);

// True when the entry path is a symbolic link or another redirection that
// a folder is never reached through (never so on DOS).
bool is_link_entry(const char* path);

// Removes the empty folder path; false when it could not (never on DOS,
// where no program removes a folder).
bool remove_empty_folder(const char* path);

// Writes folder's path and then name, terminated, into out
// (NAMED_PATH_BYTES). False when it does not fit.
bool join_in(const Folder* folder, const char* name, char* out);

}  // namespace plat::common
