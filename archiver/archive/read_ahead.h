// Names of the list handled ahead of their turn, so that workers compress or
// expand the next members while the main thread writes this one. Only the
// reads move ahead, in the order of the names; each name's checks, lines and
// writes still come at its turn. Where the run has no worker (one core, the
// DOS build) nothing is read ahead and every name is handled at its turn.
#pragma once

#include <cstdint>

#include "archive/classify.h"
#include "archive/member_packer.h"
#include "platform/workers.h"

namespace qb {

// A ring with one entry per name in flight: name k in slot[k % depth].
template <typename Entry>
struct AheadRing {
    Entry slot[plat::MAX_JOBS_AHEAD];
    uint16_t depth = 0;  // names in flight, the current one included
    uint16_t next = 0;   // the first name not yet read ahead
    uint16_t count = 0;  // names in the list
    void (*read_one)(const void* context, uint16_t name, Entry* e) = nullptr;  // reads name ahead into e
    const void* context = nullptr;
};

// Makes an entry ready for the next name: as new, unless its type keeps
// memory from name to name and overloads this for itself.
template <typename Entry>
inline void reset_ahead(Entry* e) {
    *e = Entry{};
}

// The run's ring for entries of this kind, sized to its workers, over count
// names that read_one(context, k, entry) reads ahead (each entry reset
// first, by reset_ahead); null when nothing is read ahead. Where there can be no worker the
// ring and its storage are not in the program at all.
//
// These helpers are always inlined and ask jobs_ahead() first, so that where
// there is no worker the compiler drops the read-ahead from the commands.
template <typename Entry>
[[gnu::always_inline]] inline AheadRing<Entry>* start_ring(uint16_t count,
                                                           void (*read_one)(const void*, uint16_t, Entry*),
                                                           const void* context) {
    if (plat::jobs_ahead() == 0) return nullptr;
    static AheadRing<Entry> ring;  // kept out of the stack: the entries hold encoders
    ring.depth = plat::jobs_ahead() < plat::MAX_JOBS_AHEAD ? plat::jobs_ahead() : plat::MAX_JOBS_AHEAD;
    ring.next = 0;
    ring.count = count;
    ring.read_one = read_one;
    ring.context = context;
    return &ring;
}

// The entry of name when it was read ahead, else null (the turn does it all).
template <typename Entry>
[[gnu::always_inline]] inline Entry* ahead_of(AheadRing<Entry>* r, uint16_t name) {
    if (plat::jobs_ahead() == 0 || !r || name >= r->next) return nullptr;
    return &r->slot[name % r->depth];
}

// Reads ahead the names after name, up to the ring's depth. A turn calls it
// once its progress line is out, so that each line is on the screen before
// the next file is taken, and again at its end; name's own entry stays as
// it is.
template <typename Entry>
[[gnu::always_inline]] inline void read_ahead_past(AheadRing<Entry>* r, uint16_t name) {
    if (plat::jobs_ahead() == 0 || !r) return;
    if (r->next <= name) r->next = static_cast<uint16_t>(name + 1);
    for (; r->next < r->count && r->next - name < r->depth; ++r->next) {
        Entry* e = &r->slot[r->next % r->depth];
        reset_ahead(e);
        r->read_one(r->context, r->next, e);
    }
}
// Hands every entry to drop, for what names whose turn did not come hold
// and what the entries kept from name to name.
template <typename Entry, typename Drop>
[[gnu::always_inline]] inline void end_ring(AheadRing<Entry>* r, Drop drop) {
    if (plat::jobs_ahead() == 0 || !r) return;
    for (uint16_t i = 0; i < r->depth; ++i) drop(&r->slot[i]);
}

// A file of the name list, classified, read and packed ahead by a job that
// a worker runs whole: the open, the measure, the read, the compression and
// the close.
struct FileAhead {
    FileCheck check;    // its verdict, one that reaches the packer (check.f closed)
    bool held = false;  // pack holds the file's bytes: the turn takes them, and check, from here
    PackAhead pack;
    bool started = false;  // job was started and not yet waited for
    plat::Job job;
    // What the job reads: name number name of s's list, by s and own's rules.
    const Session* s = nullptr;
    const OwnFiles* own = nullptr;
    uint16_t name = 0;
    Measure measure = Measure::content;
};

// Starts the job that classifies (classify_ahead), reads and packs name
// number i of s's list into a.
void start_file_ahead(FileAhead* a, const Session& s, const OwnFiles& own, uint16_t i, Measure measure);

// Waits for a's job, for its turn; what it held is then in a.
void wait_file_ahead(FileAhead* a);

// Releases the bytes an entry still holds, once its job is done.
inline void drop_ahead(FileAhead* a) {
    wait_file_ahead(a);
    if (a->held) drop_pack(&a->pack);
    a->held = false;
}

}  // namespace qb
