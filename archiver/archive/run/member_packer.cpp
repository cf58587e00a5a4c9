// The member packer shared by the commands that store files.
#include "archive/run/member_packer.h"

#include "codec/lz.h"

namespace qb {

// The helpers below are always inlined, so that each entry point is one
// function, as small as it can be, where nothing is packed ahead.
namespace {

// Obtains the buffer for the compressed form into m->work: ok, no_buffer
// when its size wraps, no_room when memory for it cannot be had.
[[gnu::always_inline]] inline PackResult get_work_block(uint16_t n, Compression c, PackedMember* m) {
    // A form that does not fit in fewer than n bytes is not kept: the
    // encoder stops at the buffer's end and the bytes are stored.
    if (c == Compression::shorter) {
        if (n <= 2) return PackResult::no_buffer;
        return plat::mem_get(n - 1u, &m->work) ? PackResult::ok : PackResult::no_room;
    }
    // The largest block is enough for 11-bit codes below 43,688 bytes.
    uint16_t capacity = compression_capacity(n);
    uint16_t granted = capacity < plat::MAX_BLOCK_BYTES ? capacity : static_cast<uint16_t>(plat::MAX_BLOCK_BYTES);
    if (capacity < n) return PackResult::no_buffer;
    return plat::mem_get(granted, &m->work) ? PackResult::ok : PackResult::no_room;
}

// Settles the member of n bytes held in m->data from the encoder's result
// (packed), or from the failure of a compression that could not be run
// (failure, not ok). In the shorter buffer whatever keeps the compressed
// form from being shorter (a stream that does not fit, a member too short to
// gain, a buffer or an encoder that cannot be had) stores the bytes as they
// are.
[[gnu::always_inline]] inline PackResult settle_compression(PackedMember* m, uint16_t n, int32_t packed,
                                                            PackResult failure, Compression c, Unpacked unpacked) {
    if (failure == PackResult::ok) {
        if (packed < 0) {
            // The encoder refuses an empty source, and bytes it can take only
            // for want of its work area: their buffer holds what 11-bit codes
            // make of anything.
            failure = n == 0 ? PackResult::codec_failed : PackResult::no_room;
        } else if (static_cast<uint32_t>(packed) < n) {
            m->size = static_cast<uint16_t>(packed);
            m->type = static_cast<uint8_t>((n + 255u) / 256u);
            return PackResult::ok;
        }
    }
    plat::mem_release(&m->work);
    if (unpacked == Unpacked::store || c == Compression::shorter) return PackResult::ok;
    if (failure != PackResult::ok) release_member(m);
    return failure;
}

// Compresses here and now the n bytes held in m->data.
[[gnu::always_inline]] inline PackResult compress_now(PackedMember* m, uint16_t n, Compression c,
                                                      Unpacked unpacked) {
    PackResult buffer = get_work_block(n, c, m);
    if (buffer != PackResult::ok) return settle_compression(m, n, -1, buffer, c, unpacked);
    int32_t packed = lz_compress(m->data.bytes, n, m->work.bytes, m->work.size, NARROW_MAX_BITS);
    return settle_compression(m, n, packed, PackResult::ok, c, unpacked);
}

void run_encoder(void* arg) {
    auto* p = static_cast<PackAhead*>(arg);
    p->packed = lz_encode(&p->area);
}

// What pack_ahead and pack_in_job share: takes over the read's bytes
// and, unless c is none and when its memory can be had, opens the encoder
// over them (the stage is then compressing, for the caller to run it).
// False when the read had no block for the bytes.
bool begin_encoder(PackResult read, const PackedMember& m, Compression c, PackAhead* p) {
    *p = PackAhead{};
    if (read == PackResult::no_memory) return false;
    p->n = m.size;
    if (read != PackResult::ok) {
        p->stage = read == PackResult::changed ? PackAhead::Stage::changed : PackAhead::Stage::short_read;
        return true;
    }
    p->m = m;
    p->stage = PackAhead::Stage::read;
    // Memory for the compression that cannot be had now is asked for again
    // at the turn.
    if (c == Compression::none || get_work_block(p->n, c, &p->m) != PackResult::ok) return true;
    if (!lz_open_encoder(&p->area, NARROW_MAX_BITS)) {
        plat::mem_release(&p->m.work);
        return true;
    }
    p->area.source = p->m.data.bytes;
    p->area.source_length = p->n;
    p->area.dest = p->m.work.bytes;
    p->area.dest_capacity = p->m.work.size;
    p->stage = PackAhead::Stage::compressing;
    return true;
}

}  // namespace

PackResult read_member(plat::File* src, uint16_t n, PackedMember* m) {
    *m = PackedMember{};
    if (!plat::mem_get(n, &m->data)) return PackResult::no_memory;
    if (plat::file_read_far(src, m->data.bytes, n) != static_cast<int32_t>(n)) {
        release_member(m);
        return PackResult::unreadable;
    }
    m->size = n;
    m->type = TYPE_STORED;
    return PackResult::ok;
}

PackResult compress_member(PackedMember* m, Compression c, Unpacked unpacked) {
    return c != Compression::none ? compress_now(m, m->size, c, unpacked) : PackResult::ok;
}

PackResult pack_member(plat::File* src, uint16_t n, Compression c, Unpacked unpacked, PackedMember* m) {
    PackResult r = read_member(src, n, m);
    return r == PackResult::ok ? compress_member(m, c, unpacked) : r;
}

bool pack_ahead(plat::File* src, uint16_t n, Compression c, PackAhead* p) {
    PackedMember m;
    PackResult r = read_member(src, n, &m);
    if (!begin_encoder(r, m, c, p)) return false;
    if (p->stage == PackAhead::Stage::compressing) {
        p->job.run = run_encoder;
        p->job.arg = p;
        p->job.work = p->n;
        plat::job_start(&p->job);
    }
    return true;
}

bool pack_in_job(PackResult read, const PackedMember& m, Compression c, PackAhead* p) {
    if (!begin_encoder(read, m, c, p)) return false;
    if (p->stage == PackAhead::Stage::compressing) {
        run_encoder(p);
        lz_close_encoder(&p->area);
        p->stage = PackAhead::Stage::compressed;
    }
    return true;
}

PackResult finish_pack(PackAhead* p, Compression c, Unpacked unpacked, PackedMember* m) {
    PackAhead::Stage stage = p->stage;
    if (stage == PackAhead::Stage::compressing) {
        plat::job_wait(&p->job);
        lz_close_encoder(&p->area);
    }
    *m = p->m;
    p->m = PackedMember{};
    p->stage = PackAhead::Stage::none;
    if (stage == PackAhead::Stage::short_read) return PackResult::unreadable;
    if (stage == PackAhead::Stage::changed) return PackResult::changed;
    if (c == Compression::none) return PackResult::ok;
    if (stage == PackAhead::Stage::read) return compress_now(m, p->n, c, unpacked);
    return settle_compression(m, p->n, p->packed, PackResult::ok, c, unpacked);
}

void drop_pack(PackAhead* p) {
    if (p->stage == PackAhead::Stage::compressing) {
        plat::job_wait(&p->job);
        lz_close_encoder(&p->area);
    }
    release_member(&p->m);
    p->stage = PackAhead::Stage::none;
}

void release_member(PackedMember* m) {
    plat::mem_release(&m->data);
    plat::mem_release(&m->work);
}

void report_packing(Reporter* r, PackResult result) {
    switch (result) {
    case PackResult::no_memory: report(r, Event::no_file_block); return;
    case PackResult::no_buffer: report(r, Event::no_codec_buffer); return;
    case PackResult::codec_failed: report(r, Event::codec_failed); return;
    case PackResult::no_room: report(r, Event::no_codec_memory); return;
    case PackResult::ok:
    case PackResult::unreadable:
    case PackResult::changed: return;
    }
}

}  // namespace qb
