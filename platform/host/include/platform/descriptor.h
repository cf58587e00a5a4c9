// Files over descriptors a caller opened itself, for the host's library
// (capi/), whose users hand it a descriptor rather than a name. Host only.
#pragma once

#include "platform/files.h"

namespace plat {

// A File for reading over a duplicate of fd, which must be open for reading
// on a regular file; the caller keeps fd. Reads are positioned: fd's own
// position is neither used nor moved. Null, with err set when given, when
// fd cannot be duplicated (io, or what the system said), is a folder
// (access) or is not a regular file (not_regular), or memory runs out.
File* file_open_descriptor(int fd, FileError* err);

}  // namespace plat
