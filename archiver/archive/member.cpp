// Reading one member out of an archive, for extract and for qbtool.
#include "archive/member.h"

#include "codec/lz.h"

namespace qb {
namespace {

constexpr uint16_t NARROW_MEMORY_KB = 16;  // types 1..254: codes up to 11 bits
constexpr uint16_t WIDE_MEMORY_KB = 32;    // type 255: codes up to 12 bits
constexpr uint32_t WIDE_EXPANSION = 8;     // a type 255 member may expand to 8 times its size

// The codec's memory_kb for the record's type (11- or 12-bit codes).
uint16_t expansion_memory_kb(const DirEntry& e) { return e.type == TYPE_WIDE ? WIDE_MEMORY_KB : NARROW_MEMORY_KB; }

}  // namespace

uint32_t expansion_allowance(const DirEntry& e) {
    if (e.type == TYPE_STORED) return e.size;
    return e.type == TYPE_WIDE ? WIDE_EXPANSION * e.size : 256u * e.type;
}

MemberRead read_member(plat::File* archive, uint32_t file_length, const DirEntry& e, plat::Block* bytes,
                       uint16_t* length) {
    *bytes = plat::Block{};
    *length = 0;
    if (e.offset > file_length || e.size > file_length - e.offset) return MemberRead::outside;
    plat::Block in;
    if (!plat::mem_get(e.size, &in)) return MemberRead::no_memory;
    if (!plat::file_seek_set(archive, e.offset) || plat::file_read_far(archive, in.bytes, e.size) != e.size) {
        plat::mem_release(&in);
        return MemberRead::read_failed;
    }
    if (e.type == TYPE_STORED) {
        *bytes = in;
        *length = e.size;
        return MemberRead::ok;
    }
    uint32_t allowance = expansion_allowance(e);
    plat::Block out;
    if (allowance > 0xFFFF || e.size > allowance || !plat::mem_get(allowance, &out)) {
        plat::mem_release(&in);
        return MemberRead::no_room;
    }
    int32_t n = lz_decompress(in.bytes, e.size, out.bytes, static_cast<uint16_t>(allowance), expansion_memory_kb(e));
    plat::mem_release(&in);
    if (n < 0 || (e.type != TYPE_WIDE && static_cast<uint32_t>(n) <= 256u * (e.type - 1u))) {
        plat::mem_release(&out);
        return n < 0 ? MemberRead::damaged : MemberRead::ended_early;
    }
    *bytes = out;
    *length = static_cast<uint16_t>(n);
    return MemberRead::ok;
}

}  // namespace qb
