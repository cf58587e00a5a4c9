// The member packer shared by the commands that store files.
#include "archive/member_packer.h"

#include "codec/lz.h"
#include "platform/console.h"

namespace qb {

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
    if (!compress) return PackResult::ok;

    // The largest block is enough for 11-bit codes below 43,688 bytes.
    uint16_t capacity = compression_capacity(n);
    uint16_t granted = capacity < plat::MAX_BLOCK_BYTES ? capacity : static_cast<uint16_t>(plat::MAX_BLOCK_BYTES);
    const char* failure = nullptr;
    if (capacity < n || !plat::mem_get(granted, &m->work)) {
        failure = "\n--- Error: insufficient memory :2";
    } else {
        int32_t packed = lz_compress(m->data.bytes, n, m->work.bytes, granted, COMPRESS_MEMORY_KB);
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
