// Names of a list handled ahead of their turn, so that workers compress or
// expand the next members while the main thread writes this one. Only the
// reads move ahead, in the order of the names; each name's checks, lines and
// writes still come at its turn. Where the run has no worker (one core, the
// DOS build) nothing is read ahead and every name is handled at its turn.
#pragma once

#include <array>
#include <cstdint>

#include "platform/workers.h"

namespace qb {

// The entries of the names after the current one, read ahead into a ring of
// depth entries (the current name's included; at most MAX_JOBS_AHEAD): name
// k in slot k % depth. A command's turn for name k takes k's entry, and advances
// past k once what it reads of its own has been read.
//
// read_one(context, k, e) reads name k ahead into e, which holds nothing of
// another name. It writes nothing a turn reads but e (what it moves is its
// own, a cursor or a stream the turns read only where nothing was read
// ahead), so that one which only opens and reads files could as well run on
// a worker. It returns false when no name after k may be read before k's
// turn has advanced past it: names read from one stream, whose position k's
// turn needs because k could not be read whole.
//
// What the prefetcher asks of an Entry:
//   void drop();   releases what the entry holds of its name (taken in part
//                  by its turn, or not at all) and leaves it ready for the
//                  next; it is called before an entry is read into again and
//                  when the prefetcher goes;
//   void close();  optional: releases what the entry keeps from name to
//                  name, when the prefetcher goes.
//
// A command gives the depth jobs_ahead() tells when its run begins: a worker
// that cannot be started later leaves its jobs to the turns that wait for
// them, and what was read ahead is still taken. Every member is always
// inlined, so that where there can be no worker (MAX_JOBS_AHEAD is 0) the
// compiler drops the read-ahead, and the entries, from the commands.
template <typename Entry>
class Prefetcher {
public:
    using ReadOne = bool (*)(void* context, uint16_t name, Entry* e);

    // A list whose end is found by read_one returning false, not counted.
    static constexpr uint16_t STREAM = 0xFFFF;

    // Over names 0 to count - 1 (STREAM: as many as read_one finds), none
    // read yet, up to depth names in flight (0 or 1: none is read ahead);
    // read_one is given context with each name.
    [[gnu::always_inline]] Prefetcher(uint16_t count, uint16_t depth, ReadOne read_one, void* context)
        : depth_(depth < plat::MAX_JOBS_AHEAD ? depth : plat::MAX_JOBS_AHEAD),
          count_(count),
          read_one_(read_one),
          context_(context) {}

    // Drops (and closes) every entry: what names whose turn did not come
    // hold, and what the entries kept from name to name.
    [[gnu::always_inline]] ~Prefetcher() {
        if (none_ahead()) return;
        for (uint16_t i = 0; i < depth_; ++i) {
            slot_[i].drop();
            if constexpr (requires(Entry & e) { e.close(); }) slot_[i].close();
        }
    }

    Prefetcher(const Prefetcher&) = delete;
    Prefetcher& operator=(const Prefetcher&) = delete;

    // The entry of name when it was read ahead, else null (the turn does it
    // all). What the turn takes of it, it takes from the entry.
    [[gnu::always_inline]] Entry* take(uint16_t name) {
        if (none_ahead() || name < first_ || name >= next_) return nullptr;
        return &slot_[name % depth_];
    }

    // Reads ahead the names after name, up to the ring's depth; name's own
    // entry stays as it is. A turn calls it once what it reads of its own has
    // been read and its progress line is out, so that each line is on the
    // screen before the next file is taken, and may call it again at its end.
    [[gnu::always_inline]] void advance(uint16_t name) {
        if (none_ahead()) return;
        if (next_ <= name) {
            first_ = next_ = name + 1u;  // name was not read ahead: its turn did it all
        } else if (held_back_ && name + 1u < next_) {
            return;  // the name that holds the reading back has not had its turn
        }
        read_before(name + uint32_t{depth_});
    }

    // Reads ahead from the first name on, up to the ring's depth, for a run
    // whose first turn takes its name from here too.
    [[gnu::always_inline]] void start() {
        if (none_ahead()) return;
        read_before(depth_);
    }

private:
    // Where the target has no worker this is known at compile time.
    [[gnu::always_inline]] bool none_ahead() const { return plat::MAX_JOBS_AHEAD == 0 || depth_ == 0; }

    // Reads the names from next_ up to end (not included).
    [[gnu::always_inline]] void read_before(uint32_t end) {
        held_back_ = false;
        for (; next_ < count_ && next_ < end; ++next_) {
            Entry* e = &slot_[next_ % depth_];
            e->drop();
            if (!read_one_(context_, static_cast<uint16_t>(next_), e)) {
                ++next_;
                held_back_ = true;
                return;
            }
        }
    }

    std::array<Entry, plat::MAX_JOBS_AHEAD> slot_;
    uint16_t depth_ = 0;      // names in flight, the current one included; 0: none are read ahead
    uint32_t first_ = 0;      // names from first_ to next_ (not included) were read ahead
    uint32_t next_ = 0;       // the first name not yet read ahead
    uint32_t count_;          // names in the list
    bool held_back_ = false;  // read_one refused to go past the name before next_
    ReadOne read_one_;
    void* context_;
};

}  // namespace qb
