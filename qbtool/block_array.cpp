// The records over several blocks of block_array.h.
#include "block_array.h"

namespace qbt {

// Spreads the records over blocks of 2,048, the last taking the rest: 5,000 records make 2,048,
// 2,048 and 904. Release an array that still holds blocks before passing it here, since its
// contents are overwritten first.
bool array_get(BlockArray* a, uint32_t count, uint16_t record_bytes) {
    *a = BlockArray{};
    a->record_bytes = record_bytes;
    if (record_bytes > ARRAY_MAX_RECORD_BYTES ||
        count > static_cast<uint32_t>(ARRAY_RECORDS_PER_BLOCK) * ARRAY_MAX_BLOCKS) {
        return false;
    }
    for (uint32_t held = 0; held < count; held += ARRAY_RECORDS_PER_BLOCK) {
        uint32_t n = count - held < ARRAY_RECORDS_PER_BLOCK ? count - held : ARRAY_RECORDS_PER_BLOCK;
        plat::Block* b = &a->block[a->blocks];
        if (!plat::mem_get(n * record_bytes, b)) {
            array_release(a);
            return false;
        }
        // At most 2,048 * 31 = 63,488 bytes, so the cast loses nothing.
        b->bytes.fill(0, 0, static_cast<uint16_t>(n * record_bytes));
        ++a->blocks;
    }
    a->count = count;
    return true;
}

void array_release(BlockArray* a) {
    for (uint16_t i = 0; i < a->blocks; ++i) plat::mem_release(&a->block[i]);
    a->blocks = 0;
    a->count = 0;
}

}  // namespace qbt
