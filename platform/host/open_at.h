// What the host's tree calls (tree.cpp, filesys.cpp) share with its file
// layer (files.cpp): the system's errors in the layer's terms, and a File
// made over a descriptor they opened themselves relative to a directory.
#pragma once

#include "platform/files.h"

struct stat;

namespace plat::host {

// The layer's error for errno e.
FileError error_from_errno(int e);

// A File over fd, open on the regular file that st describes: for reading
// (the length it had is the one it keeps, its key st's) or, with writing, for
// writing only. A new file the caller just made has no st (null): empty, and
// with no key, as files.h's create_new gives it, and made with the
// permission bits made_mode when they are known (-1 when not). Null, with fd
// closed, when no record can be had.
File* file_over(int fd, const struct stat* st, bool writing, int made_mode = -1);

// The descriptor under f.
int descriptor_of(const File* f);

// The permission bits f's file was made with (file_over), or -1 when they
// are not known.
int made_mode_of(const File* f);

}  // namespace plat::host
