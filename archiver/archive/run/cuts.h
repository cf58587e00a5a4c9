// Member data cut out of an archive that is changed in place, and the data
// after it moved down over the gaps.
#pragma once

#include <cstdint>

#include "archive/run/name_list.h"
#include "platform/files.h"

namespace qb {

// The member data cut out during one run. Removing a member's data from the
// middle of the archive would move every byte after it, once for each name;
// the cuts are noted instead, new data keeps going after the physical end of
// the member data, and one pass at the end closes every gap. The archive ends
// exactly as if each cut had been made at once. A run cuts at most once per
// name, so the list never fills.
inline constexpr uint16_t MAX_CUTS = 512;
static_assert(MAX_CUTS >= MAX_NAMES);

struct Cuts {
    uint32_t offset[MAX_CUTS];       // where each cut region starts, in the file as it is now
    uint16_t size[MAX_CUTS];         // its length
    uint32_t size_before[MAX_CUTS];  // after sort_cuts: the sizes of the cuts before this one
    uint16_t count = 0;
};

// Notes that count bytes at offset are no longer member data.
void cut_member_data(Cuts* cuts, uint32_t offset, uint16_t count);

// Puts the cuts in offset order and sums their sizes, for cut_before.
void sort_cuts(Cuts* cuts);

// After sort_cuts: how far data at offset moves down when the gaps are
// closed, the sizes of the cuts that begin before it (an empty record inside
// a cut region lands where the region began).
uint32_t cut_before(const Cuts& cuts, uint32_t offset);

// Moves the member data between and after the cuts down over them, in one
// pass from the front, lowers *data_end by the bytes cut and empties the
// list. The file's length is left for save_directory to set. False when a
// read or write failed part way: the member data is then damaged.
bool close_gaps(plat::File* archive, Cuts* cuts, uint32_t* data_end);

}  // namespace qb
