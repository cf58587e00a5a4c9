// One member's bytes, whole in one block: the data block read from the
// archive and, for a compressed member, expanded within what its type
// allows. Shared by every command that reads members out.
#pragma once

#include <cstdint>

#include "archive/format/archive.h"
#include "codec/lz.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "platform/workers.h"

namespace qb {

enum class MemberRead : uint8_t {
    ok,
    outside,      // the data block does not lie wholly inside the file
    no_memory,    // no block for the data block
    no_room,      // the expansion allowance is over 65,535 bytes, below size, or no block for it
    read_failed,  // the data block could not be read
    damaged,      // the codec refused the stream (damaged, or longer than the allowance)
    ended_early,  // types 1 to 254: expanded to no more than (type - 1) x 256 bytes, less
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

// A member read ahead of its turn: its data block read and, when it is
// compressed, its expansion running on a worker. It must stay where it is
// until finish_member or drop_member, which the worker's job points into.
// One MemberAhead serves member after member: its decoder keeps its tables
// from one to the next (obtaining and releasing them for each cost more
// than a short member's expansion), until close_member_ahead.
struct MemberAhead {
    DirEntry e;
    plat::Block in;   // the data block
    plat::Block out;  // the expansion, for a compressed member
    lz_decoder area;  // the decoder, when area_open
    plat::Job job;
    int32_t n = -1;          // the decoder's result
    bool expanding = false;  // the job runs area
    bool area_open = false;  // area holds its tables
};

// Reads the member of record e into *a, which holds no member (new, or after
// finish_member or drop_member), and starts its expansion. Prints nothing.
// False, with no member held, when anything but ok would come of it or
// memory cannot be had now: the turn then reads it with read_member.
bool read_member_ahead(plat::File* archive, uint32_t file_length, const DirEntry& e, MemberAhead* a);

// What read_member would have given for the member begun by
// read_member_ahead: ok, damaged or ended_early.
MemberRead finish_member(MemberAhead* a, plat::Block* bytes, uint16_t* length);

// Waits for the expansion and releases everything, for a member whose turn
// does not come.
void drop_member(MemberAhead* a);

// Releases the decoder's tables, once *a holds no member and serves no more.
void close_member_ahead(MemberAhead* a);

// A member read ahead as an entry of a prefetcher (prefetcher.h), for the
// commands that extract: its decoder's tables serve member after member.
struct MemberSlot {
    bool held = false;  // m holds the member: the turn takes it from here
    MemberAhead m;

    void drop() {
        if (held) drop_member(&m);
        held = false;
    }
    void close() { close_member_ahead(&m); }
};

}  // namespace qb
