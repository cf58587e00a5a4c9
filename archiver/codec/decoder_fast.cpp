// The decompressor in the host build's form. Every string of the dictionary
// already stands in the output, so an entry is kept as the offset and length
// of one of its occurrences there and a code is decoded by copying those
// bytes forward: no prefix chains, no stack. Damaged streams are refused in
// exactly the cases where the plain form refuses them, and since decoded
// codes refer only to strings written since the last clear code, every copy
// reads output that is already there.
#include <bit>
#include <cstring>

#include "lz.h"
#include "lz_forms.h"

namespace lz_fast {
namespace {

// The input: bits taken from a 64-bit buffer, refilled with one 8-byte load
// where the source has that many bytes left and byte by byte near its end.
struct BitReader {
    const uint8_t* source;
    uint32_t length;
    uint32_t next = 0;      // next source byte to load
    uint64_t pending = 0;   // loaded bits, lowest first
    uint32_t count = 0;     // their number

    // False when fewer than width bits are left in the stream.
    bool get(uint32_t width, uint32_t mask, uint32_t* code) {
        if (count < width) {
            if (next + 8 <= length) {
                // Take the whole bytes that fit beside the bits still held.
                const uint8_t* p = source + next;
                uint64_t word = 0;
                if constexpr (std::endian::native == std::endian::little) {
                    std::memcpy(&word, p, 8);
                } else {
                    for (int i = 7; i >= 0; --i) word = (word << 8) | p[i];
                }
                uint32_t taken = (63 - count) >> 3;
                word &= (uint64_t{1} << (taken * 8)) - 1;
                pending |= word << count;
                next += taken;
                count += taken * 8;
            } else {
                while (count <= 56 && next < length) {
                    pending |= uint64_t{source[next]} << count;
                    ++next;
                    count += 8;
                }
                if (count < width) return false;
            }
        }
        *code = static_cast<uint32_t>(pending) & mask;
        pending >>= width;
        count -= width;
        return true;
    }
};

// Copies n bytes forward from dest + from to dest + to (from < to). Where
// the ranges overlap (a string followed by its own first byte) the bytes just
// written are read again, as a byte-by-byte copy would. The wide copies may
// write up to 15 bytes past to + n; room says there is space for them.
inline void copy_forward(uint8_t* dest, uint32_t from, uint32_t to, uint32_t n, bool room) {
    uint8_t* d = dest + to;
    const uint8_t* s = dest + from;
    if (room && to - from >= 16) {
        for (uint32_t i = 0; i < n; i += 16) std::memcpy(d + i, s + i, 16);
        return;
    }
    for (uint32_t i = 0; i < n; ++i) d[i] = s[i];
}

// One run with a table of ENTRIES strings (2048 or 4096). An entry is the
// offset of one occurrence of the string in dest (low 16 bits) and its length
// (high 16 bits).
template <uint32_t ENTRIES>
int32_t run(lz_decoder* d) {
    constexpr uint32_t MAX_WIDTH = ENTRIES == 4096 ? 12 : 11;
    uint32_t* table = reinterpret_cast<uint32_t*>(d->dictionary.bytes.host_ptr());
    uint8_t* dest = d->dest.host_ptr();
    const uint32_t capacity = d->dest_capacity;

    BitReader in{d->source.host_ptr(), d->source_length};
    uint32_t width = 9;
    uint32_t mask = 0x1FF;
    uint32_t code_limit = 512;
    uint32_t next_code = FIRST_FREE_CODE;
    uint32_t written = 0;
    auto finish = [&]() {
        d->state = 2;
        d->write_ptr = written;
        d->next_code = static_cast<uint16_t>(next_code);
        d->width = static_cast<uint16_t>(width);
        return static_cast<int32_t>(written);
    };

    uint32_t code;
    for (;;) {
        // A cycle: from the start of the stream or from a clear code. Its
        // first code stands for a byte and adds no string.
        width = 9;
        mask = 0x1FF;
        code_limit = 512;
        next_code = FIRST_FREE_CODE;
        if (!in.get(width, mask, &code) || code == END_CODE) return finish();
        if (code == CLEAR_CODE) continue;
        if (code > 255 || written >= capacity) return -1;
        dest[written] = static_cast<uint8_t>(code);
        uint32_t prev_at = written;  // where the previous string stands in dest
        uint32_t prev_length = 1;    // and its length
        ++written;
        for (;;) {
            if (!in.get(width, mask, &code)) return finish();
            uint32_t length;
            if (code < 256) {
                if (written >= capacity) return -1;
                dest[written] = static_cast<uint8_t>(code);
                length = 1;
            } else {
                uint32_t from;
                if (code - FIRST_FREE_CODE < next_code - FIRST_FREE_CODE) {
                    from = table[code] & 0xFFFF;
                    length = table[code] >> 16;
                } else if (code == next_code) {
                    // The string being defined: the previous one and its own first byte.
                    from = prev_at;
                    length = prev_length + 1;
                } else if (code == CLEAR_CODE) {
                    break;
                } else if (code == END_CODE) {
                    return finish();
                } else {
                    return -1;
                }
                if (length > capacity - written) return -1;
                copy_forward(dest, from, written, length, capacity - written - length >= 16);
            }
            // The new string: the previous one and this one's first byte,
            // which stand together in dest.
            table[next_code] = prev_at | (prev_length + 1) << 16;
            ++next_code;
            prev_at = written;
            prev_length = length;
            written += length;
            if (next_code >= code_limit) {
                if (width < MAX_WIDTH) {
                    ++width;
                    mask = (mask << 1) | 1;
                    code_limit <<= 1;
                    continue;
                }
                // The table is full: only a clear or an end code may follow.
                if (!in.get(width, mask, &code) || code == END_CODE) return finish();
                if (code != CLEAR_CODE) return -1;
                break;
            }
        }
    }
}

}  // namespace

bool open_decoder(lz_decoder* area, uint16_t memory_kb) {
    uint16_t entries = lz_detail::entries_for(lz_detail::table_divisor_for(memory_kb));
    return lz_detail::open_decoder_with(area, memory_kb, uint32_t{entries} * 4, 0);
}

void close_decoder(lz_decoder* area) { lz_detail::release_decoder(area); }

int32_t decode(lz_decoder* d) {
    if (!lz_check_decoder(d)) return -1;
    return d->table_divisor == 1 ? run<4096>(d) : run<2048>(d);
}

}  // namespace lz_fast
