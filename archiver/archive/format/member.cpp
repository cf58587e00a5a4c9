// Reading one member out of an archive, for extract and for qbtool.
#include "archive/format/member.h"

#include "codec/lz.h"

namespace qb {
namespace {

// The decoder writes about eight bytes in the time the encoder takes over one
// (the measure of a job's work).
constexpr uint16_t DECODE_BYTES_PER_WORK = 8;
constexpr uint32_t WIDE_EXPANSION = 8;  // a type 255 member may expand to 8 times its size

// The codec's max_bits for the record's type.
uint16_t expansion_max_bits(const DirEntry& e) { return e.type == TYPE_WIDE ? WIDE_MAX_BITS : NARROW_MAX_BITS; }

// The allowance of a compressed record, or 0 when it is over 65,535 bytes
// or below the record's size (no_room).
[[gnu::always_inline]] inline uint16_t usable_allowance(const DirEntry& e) {
    uint32_t allowance = expansion_allowance(e);
    return allowance > 0xFFFF || e.size > allowance ? 0 : static_cast<uint16_t>(allowance);
}

// Settles a compressed member from the decoder's result n over *out: on ok
// *out passes to *bytes, otherwise it is released.
[[gnu::always_inline]] inline MemberRead settle_expansion(const DirEntry& e, int32_t n, plat::Block* out,
                                                          plat::Block* bytes, uint16_t* length) {
    if (n < 0 || (e.type != TYPE_WIDE && static_cast<uint32_t>(n) <= 256u * (e.type - 1u))) {
        plat::mem_release(out);
        return n < 0 ? MemberRead::damaged : MemberRead::ended_early;
    }
    *bytes = *out;
    *out = plat::Block{};
    *length = static_cast<uint16_t>(n);
    return MemberRead::ok;
}

// Reads the data block of record e into *in: ok, outside, no_memory or
// read_failed; on all but ok nothing is held.
[[gnu::always_inline]] inline MemberRead read_data_block(plat::File* archive, uint32_t file_length, const DirEntry& e,
                                                         plat::Block* in) {
    if (!lies_within(e, file_length)) return MemberRead::outside;
    if (!plat::mem_get(e.size, in)) return MemberRead::no_memory;
    if (!plat::file_seek_set(archive, e.offset) || plat::file_read_far(archive, in->bytes, e.size) != e.size) {
        plat::mem_release(in);
        return MemberRead::read_failed;
    }
    return MemberRead::ok;
}

void run_decoder(void* arg) {
    auto* a = static_cast<MemberAhead*>(arg);
    a->n = lz_decode(&a->area);
}

}  // namespace

uint32_t expansion_allowance(const DirEntry& e) {
    if (e.type == TYPE_STORED) return e.size;
    return e.type == TYPE_WIDE ? WIDE_EXPANSION * e.size : 256u * e.type;
}

MemberRead read_member(plat::File* archive, uint32_t file_length, const DirEntry& e, plat::Block* bytes,
                       uint16_t* length) {
    *bytes = plat::Block{};
    *length = 0;
    plat::Block in;
    MemberRead r = read_data_block(archive, file_length, e, &in);
    if (r != MemberRead::ok) return r;
    if (e.type == TYPE_STORED) {
        *bytes = in;
        *length = e.size;
        return MemberRead::ok;
    }
    uint16_t allowance = usable_allowance(e);
    plat::Block out;
    if (allowance == 0 || !plat::mem_get(allowance, &out)) {
        plat::mem_release(&in);
        return MemberRead::no_room;
    }
    int32_t n = lz_decompress(in.bytes, e.size, out.bytes, allowance, expansion_max_bits(e));
    plat::mem_release(&in);
    return settle_expansion(e, n, &out, bytes, length);
}

bool read_member_ahead(plat::File* archive, uint32_t file_length, const DirEntry& e, MemberAhead* a) {
    a->e = e;
    a->n = -1;
    if (read_data_block(archive, file_length, e, &a->in) != MemberRead::ok) return false;
    if (e.type == TYPE_STORED) return true;
    uint16_t allowance = usable_allowance(e);
    if (allowance == 0 || !plat::mem_get(allowance, &a->out)) {
        drop_member(a);
        return false;
    }
    uint16_t max_bits = expansion_max_bits(e);
    a->area_open = a->area_open ? lz_reopen_decoder(&a->area, max_bits) : lz_open_decoder(&a->area, max_bits);
    if (!a->area_open) {
        drop_member(a);
        return false;
    }
    a->area.source = a->in.bytes;
    a->area.source_length = e.size;
    a->area.dest = a->out.bytes;
    a->area.dest_capacity = allowance;
    a->job.run = run_decoder;
    a->job.arg = a;
    a->job.work = allowance / DECODE_BYTES_PER_WORK;
    a->expanding = true;
    plat::job_start(&a->job);
    return true;
}

MemberRead finish_member(MemberAhead* a, plat::Block* bytes, uint16_t* length) {
    if (a->e.type == TYPE_STORED) {
        *bytes = a->in;
        *length = a->e.size;
        a->in = plat::Block{};
        return MemberRead::ok;
    }
    plat::job_wait(&a->job);
    a->expanding = false;
    plat::mem_release(&a->in);
    return settle_expansion(a->e, a->n, &a->out, bytes, length);
}

void drop_member(MemberAhead* a) {
    if (a->expanding) {
        plat::job_wait(&a->job);
        a->expanding = false;
    }
    plat::mem_release(&a->in);
    plat::mem_release(&a->out);
}

void close_member_ahead(MemberAhead* a) {
    if (a->area_open) lz_close_decoder(&a->area);
    a->area_open = false;
}

}  // namespace qb
