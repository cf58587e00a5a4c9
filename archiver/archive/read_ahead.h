// Names of the list handled ahead of their turn, so that workers compress or
// expand the next members while the main thread writes this one. Only the
// reads move ahead, in the order of the names; each name's checks, lines and
// writes still come at its turn. Where the run has no worker (one core, the
// DOS build) nothing is read ahead and every name is handled at its turn.
#pragma once

#include <cstdint>

#include "archive/member_packer.h"
#include "platform/workers.h"

namespace qb {

// A ring with one entry per name in flight: name k in slot[k % depth].
template <typename Entry>
struct AheadRing {
    Entry slot[plat::MAX_JOBS_AHEAD];
    uint16_t depth = 0;  // names in flight, the current one included
    uint16_t next = 0;   // the first name not yet read ahead
};

// The run's ring for entries of this kind, sized to its workers; null when
// nothing is read ahead. Where there can be no worker the ring and its
// storage are not in the program at all.
//
// These helpers are always inlined, so that where there is no worker the
// compiler sees the null ring and drops the read-ahead from the commands.
template <typename Entry>
[[gnu::always_inline]] inline AheadRing<Entry>* start_ring() {
    if (plat::jobs_ahead() == 0) return nullptr;
    static AheadRing<Entry> ring;  // kept out of the stack: the entries hold encoders
    ring.depth = plat::jobs_ahead() < plat::MAX_JOBS_AHEAD ? plat::jobs_ahead() : plat::MAX_JOBS_AHEAD;
    ring.next = 0;
    return &ring;
}

// The entry of name, with the names after it read ahead up to the ring's
// depth by read_ahead(k, entry), each entry reset first. Null when nothing is
// read ahead. Names are asked for in order; an entry is good until the next
// name is asked for.
template <typename Entry, typename ReadAhead>
[[gnu::always_inline]] inline Entry* ahead_to(AheadRing<Entry>* r, uint16_t name, uint16_t count, ReadAhead read_ahead) {
    if (!r) return nullptr;
    for (; r->next < count && r->next - name < r->depth; ++r->next) {
        Entry* e = &r->slot[r->next % r->depth];
        *e = Entry{};
        read_ahead(r->next, e);
    }
    return &r->slot[name % r->depth];
}

// Hands every entry to drop, for what names whose turn did not come hold.
template <typename Entry, typename Drop>
[[gnu::always_inline]] inline void end_ring(AheadRing<Entry>* r, Drop drop) {
    if (!r) return;
    for (uint16_t i = 0; i < r->depth; ++i) drop(&r->slot[i]);
}

// A file of the name list, read and packed ahead.
struct FileAhead {
    plat::File* f = nullptr;  // the file, when the command keeps it open until the turn
    uint32_t length = 0;      // its length, measured as the command measures it
    bool held = false;        // pack holds the file's bytes: the turn takes them from here
    PackAhead pack;
};

// Closes the file and releases the bytes an entry still holds.
inline void drop_ahead(FileAhead* a) {
    if (a->held) drop_pack(&a->pack);
    a->held = false;
    plat::file_close(a->f);
    a->f = nullptr;
}

}  // namespace qb
