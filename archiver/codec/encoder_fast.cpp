// The compressor in the host build's form: the dictionary is a hash table
// from (string code, next byte) to the code of the longer string, held in one
// block and kept below half full so that lookups stay short (linear probing).
// The strings found, and so the codes written, are exactly those of the
// plain form's child lists. Codes are gathered in a 64-bit bit buffer and
// stored four bytes at a time.
#include "lz.h"
#include "lz_forms.h"

namespace lz_fast {
namespace {

// A slot holds (code << 20) | (prefix << 8) | byte; prefix and code are 12
// bits. An empty slot holds the prefix 256, which no string extends (the
// clear code is never the string matched so far), so that a lookup compares
// one value on its way to a hit.
constexpr uint32_t EMPTY_SLOT = uint32_t{CLEAR_CODE} << 8;
constexpr uint32_t KEY_MASK = 0xFFFFFu;

uint32_t slots_for(uint16_t entries) { return uint32_t{entries} * 2; }

void empty_table(uint32_t* table, uint32_t slots) {
    for (uint32_t i = 0; i < slots; ++i) table[i] = EMPTY_SLOT;
}

// The output: whole bytes are stored as soon as 32 bits are pending.
struct BitWriter {
    uint8_t* dest;
    uint32_t capacity;
    uint32_t stored = 0;   // bytes stored so far
    uint64_t pending = 0;  // bits not yet stored, lowest first
    uint32_t count = 0;    // their number
    uint32_t last_at = 0;  // bit at which the latest code began

    // False when the stream no longer fits in capacity.
    bool put(uint32_t code, uint32_t width) {
        last_at = stored * 8 + count;
        pending |= uint64_t{code} << count;
        count += width;
        if (count < 32) return true;
        if (stored + 4 > capacity) return false;
        uint8_t* p = dest + stored;
        p[0] = static_cast<uint8_t>(pending);
        p[1] = static_cast<uint8_t>(pending >> 8);
        p[2] = static_cast<uint8_t>(pending >> 16);
        p[3] = static_cast<uint8_t>(pending >> 24);
        stored += 4;
        pending >>= 32;
        count -= 32;
        return true;
    }

    // Stores the last bits; -1 when they do not fit, else the stream's length.
    // The byte after the stream is zeroed when the three-byte window of the
    // last code reached it, as the plain form's writer does.
    int32_t finish() {
        uint32_t total = (count + 7) / 8;
        if (stored + total > capacity) return -1;
        for (uint32_t i = 0; i < total; ++i) dest[stored + i] = static_cast<uint8_t>(pending >> (8 * i));
        uint32_t length = stored + total;
        if ((last_at >> 3) + 2 == length && length < capacity) dest[length] = 0;
        return static_cast<int32_t>(length);
    }
};

}  // namespace

bool open_encoder(lz_encoder* area, uint16_t memory_kb) {
    uint16_t entries = lz_detail::entries_for(lz_detail::table_divisor_for(memory_kb));
    return lz_detail::open_encoder_with(area, memory_kb, slots_for(entries) * 4);
}

void close_encoder(lz_encoder* area) { lz_detail::release_encoder(area); }

namespace {

// One run over the whole source with a table of ENTRIES strings (2048 or
// 4096), so that the table's size and the widest width are constants.
template <uint32_t ENTRIES>
int32_t run(lz_encoder* e) {
    constexpr uint32_t SLOTS = ENTRIES * 2;
    constexpr uint32_t SLOT_MASK = SLOTS - 1;
    constexpr uint32_t SLOT_SHIFT = ENTRIES == 4096 ? 32 - 13 : 32 - 12;
    constexpr uint32_t MAX_WIDTH = ENTRIES == 4096 ? 12 : 11;
    const uint8_t* src = e->source.host_ptr();
    const uint32_t length = e->source_length;
    uint32_t* table = reinterpret_cast<uint32_t*>(e->dictionary.bytes.host_ptr());

    BitWriter out{e->dest.host_ptr(), e->dest_capacity};
    uint32_t width = 9;
    uint32_t code_limit = 512;
    uint32_t next_code = FIRST_FREE_CODE;
    empty_table(table, SLOTS);
    if (!out.put(CLEAR_CODE, width)) return -1;

    uint32_t code = src[0];
    for (uint32_t pos = 1; pos < length; ++pos) {
        const uint32_t ch = src[pos];
        const uint32_t key = (code << 8) | ch;
        uint32_t slot = (key * 0x9E3779B1u) >> SLOT_SHIFT;
        uint32_t found = table[slot];
        while ((found & KEY_MASK) != key && found != EMPTY_SLOT) {
            slot = (slot + 1) & SLOT_MASK;
            found = table[slot];
        }
        if (found != EMPTY_SLOT) {
            code = found >> 20;
            continue;
        }
        const uint32_t last_code = next_code;
        if (next_code != ENTRIES) {
            table[slot] = (next_code << 20) | key;
            ++next_code;
        }
        if (!out.put(code, width)) return -1;
        code = ch;
        if (last_code == code_limit) {
            if (width == MAX_WIDTH) {
                if (!out.put(CLEAR_CODE, width)) return -1;
                empty_table(table, SLOTS);
                width = 9;
                code_limit = 512;
                next_code = FIRST_FREE_CODE;
            } else {
                ++width;
                code_limit <<= 1;
            }
        }
    }
    if (!out.put(code, width)) return -1;
    return out.finish();
}

}  // namespace

int32_t encode(lz_encoder* e) {
    if (!lz_check_encoder(e)) return -1;
    return e->table_divisor == 1 ? run<4096>(e) : run<2048>(e);
}

}  // namespace lz_fast
