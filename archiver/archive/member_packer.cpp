// The member packer shared by the commands that store files.
#include "archive/member_packer.h"

#include "codec/lz.h"
#include "platform/console.h"

namespace qb {

// The helpers below are always inlined: where nothing is packed ahead,
// pack_member is then one function, as small as it can be.
namespace {

// Obtains the buffer for the compressed form into m->work. False when it
// cannot be had.
[[gnu::always_inline]] inline bool get_work_block(uint16_t n, PackedMember* m) {
    // The largest block is enough for 11-bit codes below 43,688 bytes.
    uint16_t capacity = compression_capacity(n);
    uint16_t granted = capacity < plat::MAX_BLOCK_BYTES ? capacity : static_cast<uint16_t>(plat::MAX_BLOCK_BYTES);
    return capacity >= n && plat::mem_get(granted, &m->work);
}

// Settles the member of n bytes held in m->data from the encoder's result
// (packed) or the line of a compression that could not be run (failure).
[[gnu::always_inline]] inline PackResult settle(PackedMember* m, uint16_t n, int32_t packed, const char* failure,
                                                Unpacked unpacked) {
    if (!failure) {
        if (packed < 0) {
            failure = " --- Error: insufficient memory :3";
        } else if (static_cast<uint32_t>(packed) < n) {
            m->size = static_cast<uint16_t>(packed);
            m->type = static_cast<uint8_t>((n + 255u) / 256u);
            return PackResult::ok;
        }
    }
    plat::mem_release(&m->work);
    if (!failure || unpacked == Unpacked::store) return PackResult::ok;
    plat::con_puts(plat::Stream::out, failure);
    release_member(m);
    return PackResult::not_packed;
}

// Compresses here and now the n bytes held in m->data.
[[gnu::always_inline]] inline PackResult compress_now(PackedMember* m, uint16_t n, Unpacked unpacked) {
    if (!get_work_block(n, m)) return settle(m, n, -1, "\n--- Error: insufficient memory :2", unpacked);
    int32_t packed = lz_compress(m->data.bytes, n, m->work.bytes, m->work.size, COMPRESS_MEMORY_KB);
    return settle(m, n, packed, nullptr, unpacked);
}

void run_encoder(void* arg) {
    auto* p = static_cast<PackAhead*>(arg);
    p->packed = lz_encode(&p->area);
}

}  // namespace

PackResult pack_member(plat::File* src, uint16_t n, bool compress, Unpacked unpacked, PackedMember* m) {
    *m = PackedMember{};
    if (!plat::mem_get(n, &m->data)) {
        plat::con_puts(plat::Stream::out, "\n--- Error: insufficient memory :1");
        return PackResult::no_memory;
    }
    if (plat::file_read_far(src, m->data.bytes, n) != static_cast<int32_t>(n)) {
        release_member(m);
        return PackResult::unreadable;
    }
    m->size = n;
    m->type = TYPE_STORED;
    return compress ? compress_now(m, n, unpacked) : PackResult::ok;
}

bool pack_ahead(plat::File* src, uint16_t n, bool compress, PackAhead* p) {
    *p = PackAhead{};
    p->n = n;
    PackedMember* m = &p->m;
    if (!plat::mem_get(n, &m->data)) return false;
    if (plat::file_read_far(src, m->data.bytes, n) != static_cast<int32_t>(n)) {
        release_member(m);
        return true;
    }
    m->size = n;
    m->type = TYPE_STORED;
    p->stage = PackAhead::Stage::read;
    // Memory for the compression that cannot be had now is asked for again
    // at the turn.
    if (!compress || !get_work_block(n, m)) return true;
    if (!lz_open_encoder(&p->area, COMPRESS_MEMORY_KB)) {
        plat::mem_release(&m->work);
        return true;
    }
    p->area.source = m->data.bytes;
    p->area.source_length = n;
    p->area.dest = m->work.bytes;
    p->area.dest_capacity = m->work.size;
    p->job.run = run_encoder;
    p->job.arg = p;
    p->stage = PackAhead::Stage::compressing;
    plat::job_start(&p->job);
    return true;
}

PackResult finish_pack(PackAhead* p, bool compress, Unpacked unpacked, PackedMember* m) {
    PackAhead::Stage stage = p->stage;
    if (stage == PackAhead::Stage::compressing) {
        plat::job_wait(&p->job);
        lz_close_encoder(&p->area);
    }
    *m = p->m;
    p->m = PackedMember{};
    p->stage = PackAhead::Stage::short_read;  // nothing held any more
    if (stage == PackAhead::Stage::short_read) return PackResult::unreadable;
    if (!compress) return PackResult::ok;
    if (stage == PackAhead::Stage::compressing) return settle(m, p->n, p->packed, nullptr, unpacked);
    return compress_now(m, p->n, unpacked);
}

void drop_pack(PackAhead* p) {
    if (p->stage == PackAhead::Stage::compressing) {
        plat::job_wait(&p->job);
        lz_close_encoder(&p->area);
    }
    release_member(&p->m);
    p->stage = PackAhead::Stage::short_read;
}

void release_member(PackedMember* m) {
    plat::mem_release(&m->data);
    plat::mem_release(&m->work);
}

}  // namespace qb
