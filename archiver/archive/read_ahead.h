// Files of the name list read and packed ahead of their turn, so that
// workers compress the next members while the main thread writes this one.
// Only the reads of the files move ahead; each name's checks, lines and
// writes still come at its turn. Where the run has no worker (one core, the
// DOS build) nothing is read ahead and every name is handled at its turn.
#pragma once

#include <cstdint>

#include "archive/member_packer.h"
#include "archive/session.h"
#include "platform/workers.h"

namespace qb {

struct FileAhead {
    plat::File* f = nullptr;  // the file, when the command keeps it open until the turn
    uint32_t length = 0;      // its length, measured as the command measures it
    bool held = false;        // pack holds the file's bytes: the turn takes them from here
    PackAhead pack;
};

// Reads the name numbered `name` ahead into *a, which starts empty; leaves
// a->held false (and nothing open or held) when the turn must do it all:
// an own file, a file that cannot be opened or measured, no memory.
// Prints nothing.
using ReadOneAhead = void (*)(const Session& s, uint16_t name, FileAhead* a);

struct ReadAhead;

// The run's read-ahead, or null when it has no worker to give the packing to.
ReadAhead* start_read_ahead(const Session& s, ReadOneAhead read_one);

// The entry of name, the names after it read ahead up to the depth the
// workers allow. Names must be asked for in order; an entry is good until
// the next name is asked for.
FileAhead* read_ahead_to(ReadAhead* r, uint16_t name);

// Closes the file and releases the bytes an entry still holds.
void drop_ahead(FileAhead* a);

// Drops what names whose turn did not come still hold.
void end_read_ahead(ReadAhead* r);

// Null where nothing is read ahead, so that code for one thread stays as it was.
inline ReadAhead* begin_read_ahead(const Session& s, ReadOneAhead read_one) {
    return plat::jobs_ahead() == 0 ? nullptr : start_read_ahead(s, read_one);
}

inline FileAhead* ahead_for(ReadAhead* r, uint16_t name) {
    return plat::jobs_ahead() == 0 || !r ? nullptr : read_ahead_to(r, name);
}

inline void finish_read_ahead(ReadAhead* r) {
    if (plat::jobs_ahead() != 0 && r) end_read_ahead(r);
}

}  // namespace qb
