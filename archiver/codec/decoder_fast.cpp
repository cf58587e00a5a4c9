// The decompressor in the host build's form. Every string of the dictionary
// already stands somewhere: in the output written so far, or, for the 256
// one-byte strings, in a constant table of the byte values. An entry is kept
// as where one occurrence stands and its length, and a code is written by one
// unconditional 16-byte copy from there (a loop of such copies for strings
// over 16 bytes): no prefix chains, no stack, and on the way only one test,
// that the room takes the copy, whatever the kind of the code: a code that
// names no string (the clear and end codes, a string not made yet) has a
// length larger than any room. Only those codes, the string being defined
// by the current code and the last bytes of the output leave that path.
// Codes come four at a time from one 8-byte load, by a loop made for each
// width.
//
// Damaged streams are refused in exactly the cases where the plain form
// refuses them. (A string too long for the plain form's expansion stack
// cannot arise: a string of n bytes needs n(n-1)/2 bytes of output before it,
// more than any room.) Decoded codes refer only to strings written since the
// last clear code, so every copy reads bytes that are already there.
#include <array>
#include <bit>
#include <cstring>

#include "lz.h"
#include "lz_forms.h"

namespace lz_fast {
namespace {

// The bytes copied in one step. Every copy may write up to WIDE - 1 bytes
// past the string's end (overwritten by the strings that follow), so it is
// taken only where that much room is left, and may read as far past the
// occurrence it copies from.
constexpr uint32_t WIDE = 16;

// Byte i at offset i: the occurrence of each one-byte string. The WIDE - 1
// bytes after the last one keep a wide copy of byte 255 inside the table.
constexpr std::array<uint8_t, 256 + WIDE - 1> make_literals() {
    std::array<uint8_t, 256 + WIDE - 1> t{};
    for (uint32_t i = 0; i < 256; ++i) t[i] = static_cast<uint8_t>(i);
    return t;
}
alignas(16) constexpr std::array<uint8_t, 256 + WIDE - 1> LITERALS = make_literals();

// WIDE bytes from src to dst, read whole before they are written, so that
// the two may overlap.
inline void copy_wide(uint8_t* dst, const uint8_t* src) {
    uint8_t chunk[WIDE];
    std::memcpy(chunk, src, WIDE);
    std::memcpy(dst, chunk, WIDE);
}

// The length of a code that stands for no string (the clear and end codes, a
// string not made yet): larger than any room, so that such a code leaves the
// wide path by its room test alone.
constexpr uint16_t NO_STRING = 0xFFFF;

// The dictionary in the work area's block: for each code, where an
// occurrence of its string begins, and its length (a string is never longer
// than the codes of a cycle).
template <uint32_t ENTRIES>
struct Tables {
    const uint8_t* at[ENTRIES];
    uint16_t length[ENTRIES];
};

// The bytes of one entry of the tables, the block's size for each.
constexpr uint32_t TABLE_ENTRY_BYTES = sizeof(const uint8_t*) + sizeof(uint16_t);
static_assert(sizeof(Tables<lz_detail::entries_for(MAX_BITS)>) == lz_detail::entries_for(MAX_BITS) * TABLE_ENTRY_BYTES);
static_assert(sizeof(Tables<lz_detail::entries_for(MAX_BITS)>) <= plat::MAX_BLOCK_BYTES);

// The 8 bytes at p as a number, the first the lowest.
inline uint64_t load_le64(const uint8_t* p) {
    uint64_t word = 0;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&word, p, 8);
    } else {
        for (uint32_t i = 8; i-- > 0;) word = (word << 8) | p[i];
    }
    return word;
}

// The input, read at a bit position: a code is taken from one 8-byte load
// where at least 8 source bytes are left there, and from the bytes that are
// left near the end of the source.
struct BitReader {
    const uint8_t* source;
    uint32_t length;        // bytes of source
    uint32_t position = 0;  // bits consumed so far

    // False when fewer than width bits are left in the stream.
    bool get(uint32_t width, uint32_t mask, uint32_t* code) {
        uint32_t at = position >> 3;
        uint64_t word = 0;
        if (at + 8 <= length) {
            word = load_le64(source + at);
        } else {
            if (length * 8 - position < width) return false;
            for (uint32_t i = length - at; i-- > 0;) word = (word << 8) | source[at + i];
        }
        *code = static_cast<uint32_t>(word >> (position & 7)) & mask;
        position += width;
        return true;
    }
};

// One run with codes up to MAX_WIDTH bits.
template <uint32_t MAX_WIDTH>
int32_t run(lz_decoder* d) {
    constexpr uint32_t ENTRIES = lz_detail::entries_for(MAX_WIDTH);
    auto* t = reinterpret_cast<Tables<ENTRIES>*>(d->dictionary.bytes.host_ptr());
    for (uint32_t c = 0; c < 256; ++c) {
        t->at[c] = LITERALS.data() + c;
        t->length[c] = 1;
    }

    uint8_t* const dest = d->dest.host_ptr();
    uint8_t* const end = dest + d->dest_capacity;
    // A copy of n bytes at out takes the wide path while out + n is at most
    // this (as an address: below dest when the room is under WIDE bytes).
    const uintptr_t wide_end = reinterpret_cast<uintptr_t>(end) - (WIDE - 1);
    uint8_t* out = dest;  // the next output byte

    BitReader in{d->source.host_ptr(), d->source_length};
    uint32_t width = MIN_BITS;
    uint32_t mask = (1u << MIN_BITS) - 1;  // also the last code of this width
    uint32_t next_code = FIRST_FREE_CODE;
    const uint8_t* prev = nullptr;  // where the previous string stands
    uint32_t prev_length = 0;       // and its length
    auto finish = [&]() {
        d->write_ptr = static_cast<uint32_t>(out - dest);
        d->next_code = static_cast<uint16_t>(next_code);
        d->width = static_cast<uint16_t>(width);
        return static_cast<int32_t>(out - dest);
    };

    // Codes of WIDTH bits, four from each 8-byte load, as long as they take
    // the wide path and neither the width nor the table's fullness changes
    // among them; stops at the first code that does not, which is read
    // again by the path that takes every case.
    auto run_wide = [&](auto width_constant) {
        constexpr uint32_t WIDTH = decltype(width_constant)::value;
        constexpr uint32_t CODE_MASK = (1u << WIDTH) - 1;
        while (next_code + 4 <= CODE_MASK && (in.position >> 3) + 8 <= in.length) {
            uint64_t word = load_le64(in.source + (in.position >> 3)) >> (in.position & 7);
            uint32_t taken = 0;
#pragma GCC unroll 4
            for (; taken < 4; ++taken) {
                const uint32_t code = static_cast<uint32_t>(word) & CODE_MASK;
                word >>= WIDTH;
                const uint32_t length = t->length[code];
                const uint8_t* from = t->at[code];
                if (reinterpret_cast<uintptr_t>(out) + length > wide_end) break;
                copy_wide(out, from);
                if (length > WIDE) [[unlikely]] {
                    for (uint32_t i = WIDE; i < length; i += WIDE) copy_wide(out + i, from + i);
                }
                t->at[next_code] = prev;
                t->length[next_code] = static_cast<uint16_t>(prev_length + 1);
                prev = out;
                prev_length = length;
                out += length;
                ++next_code;
            }
            in.position += taken * WIDTH;
            if (taken != 4) return;
        }
    };

    uint32_t code;
    for (;;) {
        // A cycle: from the start of the stream or from a clear code. Its
        // first code stands for a byte and adds no string. The strings of
        // the last cycle are forgotten: a code that names none has the
        // length of no string.
        width = MIN_BITS;
        mask = (1u << MIN_BITS) - 1;
        next_code = FIRST_FREE_CODE;
        std::memset(t->length + CLEAR_CODE, 0xFF, (ENTRIES - CLEAR_CODE) * sizeof(uint16_t));
        if (!in.get(width, mask, &code) || code == END_CODE) return finish();
        if (code == CLEAR_CODE) continue;
        if (code > 255 || out == end) return -1;
        *out = static_cast<uint8_t>(code);
        prev = out;
        prev_length = 1;
        ++out;
        for (;;) {
            lz_detail::with_max_bits(static_cast<uint16_t>(width), run_wide);
            // One code, whatever its case.
            if (!in.get(width, mask, &code)) return finish();
            uint32_t length = t->length[code];
            if (reinterpret_cast<uintptr_t>(out) + length <= wide_end) {
                const uint8_t* from = t->at[code];
                for (uint32_t i = 0; i < length; i += WIDE) copy_wide(out + i, from + i);
            } else if (code == next_code) {
                // The string being defined: the previous one, which ends
                // where this one begins, and its own first byte.
                length = prev_length + 1;
                if (length > static_cast<uint32_t>(end - out)) return -1;
                if (reinterpret_cast<uintptr_t>(out) + length <= wide_end) {
                    for (uint32_t i = 0; i < prev_length; i += WIDE) copy_wide(out + i, prev + i);
                    out[prev_length] = *prev;
                } else {
                    for (uint32_t i = 0; i < length; ++i) out[i] = prev[i];
                }
            } else if (length == NO_STRING) {
                if (code == CLEAR_CODE) break;
                if (code == END_CODE) return finish();
                return -1;  // a string not made yet
            } else {
                // The last bytes of the output, with no room for a wide copy.
                if (length > static_cast<uint32_t>(end - out)) return -1;
                const uint8_t* from = t->at[code];
                for (uint32_t i = 0; i < length; ++i) out[i] = from[i];
            }
            // The new string: the previous one and this one's first byte,
            // which stand together in the output.
            t->at[next_code] = prev;
            t->length[next_code] = static_cast<uint16_t>(prev_length + 1);
            prev = out;
            prev_length = length;
            out += length;
            if (next_code++ == mask) {
                if (width < MAX_WIDTH) {
                    ++width;
                    mask = (mask << 1) | 1;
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

bool open_decoder(lz_decoder* area, uint16_t max_bits) {
    return lz_detail::open_decoder_with(area, max_bits, TABLE_ENTRY_BYTES, 0);
}

bool reopen_decoder(lz_decoder* area, uint16_t max_bits) {
    return lz_detail::reopen_decoder_with(area, max_bits, TABLE_ENTRY_BYTES, 0);
}

void close_decoder(lz_decoder* area) { lz_detail::release_decoder(area); }

int32_t decode(lz_decoder* d) {
    if (!lz_check_decoder(d)) return -1;
    return lz_detail::with_max_bits(d->max_bits, [&](auto max_bits) { return run<decltype(max_bits)::value>(d); });
}

}  // namespace lz_fast
