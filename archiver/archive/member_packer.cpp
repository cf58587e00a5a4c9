// The member packer shared by the commands that store files.
#include "archive/member_packer.h"

#include "codec/lz.h"
#include "platform/console.h"

namespace qb {

namespace {

// Obtains the block for the member's bytes and reads them. False when the
// block cannot be had; nothing is then read.
bool read_member(plat::File* src, uint16_t n, PackAhead* p) {
    *p = PackAhead{};
    p->n = n;
    if (!plat::mem_get(n, &p->m.data)) return false;
    if (plat::file_read_far(src, p->m.data.bytes, n) != static_cast<int32_t>(n)) {
        release_member(&p->m);
        p->stage = PackAhead::Stage::short_read;
    }
    return true;
}

// Obtains the buffer for the compressed form and opens the encoder over the
// two blocks. False, with p->failure set and nothing more held, when the
// buffer or the encoder's dictionary cannot be had.
bool open_compression(PackAhead* p) {
    // Half as much again as the file, computed in 16 bits as the format's
    // writers always have: from 43,688 bytes on it wraps below the file's
    // length. The largest block is enough for 11-bit codes below that.
    uint16_t capacity = static_cast<uint16_t>((p->n + 4u) / 2u * 3u);
    uint16_t granted = capacity < plat::MAX_BLOCK_BYTES ? capacity : static_cast<uint16_t>(plat::MAX_BLOCK_BYTES);
    if (capacity < p->n || !plat::mem_get(granted, &p->m.work)) {
        p->failure = "\n--- Error: insufficient memory :2";
        return false;
    }
    if (!lz_open_encoder(&p->area, COMPRESS_MEMORY_KB)) {
        plat::mem_release(&p->m.work);
        p->failure = " --- Error: insufficient memory :3";
        return false;
    }
    p->area.source = p->m.data.bytes;
    p->area.source_length = p->n;
    p->area.dest = p->m.work.bytes;
    p->area.dest_capacity = granted;
    return true;
}

void run_encoder(void* arg) {
    auto* p = static_cast<PackAhead*>(arg);
    p->packed = lz_encode(&p->area);
}

// Compresses here and now what was read and not yet compressed.
void compress_at_once(PackAhead* p) {
    p->stage = PackAhead::Stage::compressed;
    if (!open_compression(p)) return;
    p->packed = lz_encode(&p->area);
    lz_close_encoder(&p->area);
}

}  // namespace

PackResult pack_member(plat::File* src, uint16_t n, bool compress, Unpacked unpacked, PackedMember* m) {
    PackAhead p;
    if (!read_member(src, n, &p)) {
        *m = PackedMember{};
        plat::con_puts(plat::Stream::out, "\n--- Error: insufficient memory :1");
        return PackResult::no_memory;
    }
    return finish_pack(&p, compress, unpacked, m);
}

bool pack_ahead(plat::File* src, uint16_t n, bool compress, PackAhead* p) {
    if (!read_member(src, n, p)) return false;
    if (compress && p->stage == PackAhead::Stage::read) {
        if (open_compression(p)) {
            p->job.run = run_encoder;
            p->job.arg = p;
            p->stage = PackAhead::Stage::compressing;
            plat::job_start(&p->job);
        } else {
            p->failure = nullptr;  // asked for again at the turn
        }
    }
    return true;
}

PackResult finish_pack(PackAhead* p, bool compress, Unpacked unpacked, PackedMember* m) {
    *m = PackedMember{};
    if (p->stage == PackAhead::Stage::short_read) return PackResult::unreadable;
    if (p->stage == PackAhead::Stage::compressing) {
        plat::job_wait(&p->job);
        lz_close_encoder(&p->area);
        p->stage = PackAhead::Stage::compressed;
    }
    if (compress && p->stage == PackAhead::Stage::read) compress_at_once(p);
    *m = p->m;
    p->m = PackedMember{};
    m->size = p->n;
    m->type = TYPE_STORED;
    if (!compress) return PackResult::ok;
    const char* failure = p->failure;
    if (!failure) {
        if (p->packed < 0) {
            failure = " --- Error: insufficient memory :3";
        } else if (static_cast<uint32_t>(p->packed) < p->n) {
            m->size = static_cast<uint16_t>(p->packed);
            m->type = static_cast<uint8_t>((p->n + 255u) / 256u);
            return PackResult::ok;
        }
    }
    plat::mem_release(&m->work);
    if (!failure || unpacked == Unpacked::store) return PackResult::ok;
    plat::con_puts(plat::Stream::out, failure);
    release_member(m);
    return PackResult::not_packed;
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

bool fits_in_member(const char* name, uint64_t length, Refusal wording) {
    if (length <= MAX_MEMBER_BYTES) return true;
    if (wording == Refusal::update) {
        plat::con_printf(plat::Stream::out, "\nError: %s is too large to store (65,536 bytes or more)", name);
    } else {
        plat::con_printf(plat::Stream::out, "\n--- Error: %s is 65,536 bytes or more and was not stored", name);
    }
    return false;
}

}  // namespace qb
