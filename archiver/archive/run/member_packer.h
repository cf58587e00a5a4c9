// A file's bytes made ready to be stored as a member: read whole into one
// block, compressed when that is asked for and pays, and the type byte that
// says how they are stored. Update, quick update and convert all store
// through it, so that a file becomes the same member whichever of them
// stores it.
#pragma once

#include <cstdint>

#include "archive/format/archive.h"
#include "archive/run/report.h"
#include "codec/lz.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "platform/workers.h"

namespace qb {

// The buffer pack_member gives the codec for n bytes: half as much again,
// computed in 16 bits as the format's writers always have. From 43,688 bytes
// on it wraps below n, and such a file cannot be compressed.
inline uint16_t compression_capacity(uint32_t n) { return static_cast<uint16_t>((n + 4u) / 2u * 3u); }

// Whether and how a member is compressed.
enum class Compression : uint8_t {
    none,     // stored as it is
    wrapped,  // in the buffer of compression_capacity, as the format's writers always have: from
              // 43,688 bytes on it wraps, and the member is stored as it is (or refused)
    shorter,  // in a buffer one byte shorter than the member: the compressed form is kept
              // whenever it is shorter, at every length a block holds
};

// The compression of the commands that follow the format's writers: wrapped when asked for.
inline Compression writers_compression(bool compress) { return compress ? Compression::wrapped : Compression::none; }

struct PackedMember {
    plat::Block data;   // the file's own bytes
    plat::Block work;   // the compressed bytes, held only when compression paid
    uint16_t size = 0;  // bytes to store
    uint8_t type = TYPE_STORED;

    plat::FarBytes bytes() const { return work.bytes.null() ? data.bytes : work.bytes; }
};

enum class PackResult : uint8_t {
    ok,            // m holds the member
    unreadable,    // the file held fewer than n bytes or a read failed
    changed,       // the file changed while it was read, and again when it was read once more (read_version)
    no_memory,     // no block for the file's bytes
    no_buffer,     // compression was asked for and its buffer's size wraps
    codec_failed,  // compression was asked for and the encoder refused the bytes: an empty file
    no_room,       // compression was asked for and memory for its buffer or the encoder cannot be had
};

// What becomes of a file that cannot be compressed: refused (the update
// and the quick update skip its name), or stored as it is (the convert,
// which cannot leave a member out).
enum class Unpacked : uint8_t { refuse, store };

// Reads n bytes from src's position into a block of their own, m->data, as
// bytes stored as they are (m->size n, TYPE_STORED): ok, unreadable or
// no_memory. On any result but ok nothing is held.
PackResult read_member(plat::File* src, uint16_t n, PackedMember* m);

// Compresses the m->size bytes that m holds as they are (read_member) as c
// says: wrapped into a buffer of ((n + 4) / 2) x 3 bytes computed in 16 bits
// and capped at the largest block, so that a file of 43,688 bytes or more,
// whose product wraps, cannot be compressed; shorter into one of n - 1
// bytes. The compressed form is kept when it is shorter, with type = n / 256
// rounded up. With Unpacked::store a
// compression that cannot be done stores the bytes as they are (ok). On any
// result but ok nothing is held. Prints nothing: report_packing tells.
PackResult compress_member(PackedMember* m, Compression c, Unpacked unpacked);

// read_member, then compress_member.
PackResult pack_member(plat::File* src, uint16_t n, Compression c, Unpacked unpacked, PackedMember* m);

// Releases what pack_member holds.
void release_member(PackedMember* m);

// A member packed ahead of its turn: its bytes read, their compression
// running on a worker or done. It must stay where it is until finish_pack or
// drop_pack, which the worker's job points into.
struct PackAhead {
    enum class Stage : uint8_t {
        none,         // nothing is held: not begun, or taken by its turn
        short_read,   // the file gave fewer bytes than asked
        changed,      // the file changed while it was read, twice (read_version): nothing is held
        read,         // m.data holds the bytes; their compression is left to the turn
        compressing,  // the job runs the encoder from m.data into m.work
        compressed,   // the encoder has run (pack_in_job): packed is its result
    };
    PackedMember m;
    lz_encoder area;  // the encoder, its dictionary obtained here
    plat::Job job;
    int32_t packed = -1;  // the encoder's result
    uint16_t n = 0;       // the file's bytes
    Stage stage = Stage::none;

    // Whether the member was begun and its turn has not taken it.
    bool holds() const { return stage != Stage::none; }
};

// Reads n bytes from src's position (read_member) and, unless c is none,
// starts their compression on a worker, for finish_pack at the member's
// turn. Prints nothing. False, with nothing held, when the read had no
// block for the bytes (no_memory): the turn then packs them itself, as a
// run on one thread does. Memory for the compression that cannot be had now
// is asked for again at the turn.
bool pack_ahead(plat::File* src, uint16_t n, Compression c, PackAhead* p);

// The same for a job that already runs on a worker, from a read it made
// (read_member or read_version: read is its result, m what it holds, taken
// over here): the compression is run on the calling thread, and done when
// it returns.
bool pack_in_job(PackResult read, const PackedMember& m, Compression c, PackAhead* p);

// Finishes a member begun by pack_ahead or pack_in_job
// with the results and holdings of read_member (or read_version) and
// compress_member over the same bytes. Nothing is held in p afterwards.
PackResult finish_pack(PackAhead* p, Compression c, Unpacked unpacked, PackedMember* m);

// The one step of a member's turn, for every command that reads ahead: the
// member begun ahead in *p finished, when p is given and holds one; else
// read_now(m) reads it here (read_member's or read_version's result) and it
// is compressed as c says, as a run on one thread does it.
template <typename ReadNow>
[[gnu::always_inline]] inline PackResult pack_at_turn(PackAhead* p, Compression c, Unpacked unpacked, PackedMember* m,
                                                      ReadNow read_now) {
    if (p && p->holds()) return finish_pack(p, c, unpacked, m);
    PackResult r = read_now(m);
    return r == PackResult::ok ? compress_member(m, c, unpacked) : r;
}

// Waits for the compression and releases everything, for a member whose
// turn does not come.
void drop_pack(PackAhead* p);

// Reports the event of a packing failure (no_memory, no_buffer,
// codec_failed, no_room); nothing for the other results.
void report_packing(Reporter* r, PackResult result);

}  // namespace qb
