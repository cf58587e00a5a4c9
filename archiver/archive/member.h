// One member's bytes, whole in one block: the data block read from the
// archive and, for a compressed member, expanded within what its type
// allows. Shared by every command that reads members out.
#pragma once

#include <cstdint>

#include "archive/archive.h"
#include "platform/files.h"
#include "platform/memory.h"

namespace qb {

enum class MemberRead : uint8_t {
    ok,
    outside,        // the data block does not lie wholly inside the file
    no_memory,      // no block for the data block
    no_room,        // the expansion allowance is over 65,535 bytes, below size, or no block for it
    read_failed,    // the data block could not be read
    damaged,        // the codec refused the stream (damaged, or longer than the allowance)
    ended_early,    // types 1 to 254: expanded to no more than (type - 1) x 256 bytes, less
                    // than a writer gives that type, so the stream ended early
};

// The most bytes a member of this record may expand to: type x 256 for
// types 1 to 254, 8 x size for 255, size for a stored member.
uint32_t expansion_allowance(const DirEntry& e);

// Reads the member of record e from archive (file_length bytes long) into
// *bytes, expanded when compressed; *length is its length. On ok the caller
// owns *bytes; on every other result nothing is held. The archive's position
// is not kept.
MemberRead read_member(plat::File* archive, uint32_t file_length, const DirEntry& e, plat::Block* bytes,
                       uint16_t* length);

}  // namespace qb
