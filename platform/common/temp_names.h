// The temporary names of whole files (whole_file.h): "qbNNNNNN.$$$",
// numbered from 0 in the target's folder: a DOS name, and one that a run cut
// short leaves visibly unfinished. Written by whole_file.cpp; used by every
// backend that makes such a file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/files.h"

namespace plat::common {

// Names tried before giving up: more leftovers than this from runs cut
// short mean something else is wrong.
inline constexpr uint16_t MAX_TEMP_TRIES = 1000;

// "qbNNNNNN.$$$" and its terminator.
inline constexpr uint16_t TEMP_NAME_BYTES = 13;

// Writes the temporary name numbered n, terminated, into out (TEMP_NAME_BYTES).
void write_temp_name(uint16_t n, char* out);

// Makes the file of the first free temporary name after the dir bytes of
// path (a folder's path, with room for the name after it), tracked from the
// moment it exists (open_track), and leaves its name in path. Null, with
// *err set, when none could be made.
File* open_temp(char* path, size_t dir, FileError* err);

}  // namespace plat::common
