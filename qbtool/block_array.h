// Fixed-size records over several memory blocks, for tables that outgrow
// one block: the names extract has given, the data blocks test orders. A
// record never straddles two blocks.
#pragma once

#include <cstdint>

#include "platform/memory.h"

namespace qbt {

inline constexpr uint16_t ARRAY_RECORDS_PER_BLOCK = 2048;  // a power of two, so that finding one is a shift
inline constexpr uint16_t ARRAY_MAX_BLOCKS = 64;           // 131,072 records at most
inline constexpr uint16_t ARRAY_MAX_RECORD_BYTES = 31;     // 2,048 of them fit one block

struct BlockArray {
    plat::Block block[ARRAY_MAX_BLOCKS];
    uint16_t blocks = 0;  // blocks held
    uint16_t record_bytes = 0;
    uint32_t count = 0;  // records there is room for
};

// Obtains room for count records of record_bytes each, filled with zeros.
// False, with nothing held, when count is over what the array holds or
// memory runs out.
bool array_get(BlockArray* a, uint32_t count, uint16_t record_bytes);

// Releases every block.
void array_release(BlockArray* a);

// Where record i lies: its block's bytes, and the record's first byte there.
struct ArraySpot {
    plat::FarBytes bytes;
    uint16_t at;
};

inline ArraySpot array_spot(const BlockArray& a, uint32_t i) {
    return {a.block[i / ARRAY_RECORDS_PER_BLOCK].bytes,
            static_cast<uint16_t>((i % ARRAY_RECORDS_PER_BLOCK) * a.record_bytes)};
}

}  // namespace qbt
