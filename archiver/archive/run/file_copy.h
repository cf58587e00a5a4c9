// Copying bytes from one place in a file to another, in the same file or
// another one: the one copy loop of the commands (the rebuild's member data
// and directory, the backup copy, data moved down in place).
#pragma once

#include <cstdint>

#include "platform/files.h"

namespace qb {

// Copies n bytes of src, from offset from on, to dst at offset to, front to
// back in chunks. src and dst may be the same file when to <= from: no byte
// is overwritten before it was read. The chunks go through one block of up to
// the largest size memory gives (as large as n needs), or through a small
// buffer on the stack when no block can be had. A file already at its offset
// is not seeked, so that writes that follow one another stay buffered.
// Afterwards dst stands at to + n. False when src holds fewer bytes or a seek,
// read or write failed.
bool copy_range(plat::File* src, uint32_t from, plat::File* dst, uint32_t to, uint32_t n);

}  // namespace qb
