// The compressor in the host build's form: the dictionary is a direct child
// table, one 16-bit entry for every (byte, string) pair laid out byte by
// byte (child[byte][string] is the code of the string extended by that byte,
// or 0), so that each input byte costs one load. The table takes 1 MB for
// 11-bit codes and 2 MB for 12-bit ones: it lives in the thread's own area
// (platform/thread_area.h), made once per thread, and every run leaves it
// zeroed by undoing only the entries it set, which the run's block records.
// The strings found, and so the codes written, are exactly those of the
// plain form's child lists.
#include <bit>
#include <cstring>

#include "lz.h"
#include "lz_forms.h"
#include "platform/thread_area.h"

namespace lz_fast {
namespace {

// The entry of every (byte, string) pair, in the thread's area.
constexpr uint32_t child_table_bytes(uint32_t max_bits) { return (uint32_t{256} << max_bits) * 2; }
static_assert(child_table_bytes(MAX_BITS) <= plat::THREAD_AREA_BYTES, "the area the workers take is enough");

// The block records the entry each new string was set in, by code.
constexpr uint32_t RECORD_BYTES = 4;

// The output, gathered in a 64-bit buffer whose lowest bits go first. Each
// code is followed by a store of all eight bytes of the buffer where the room
// holds them (the bits above the pending ones are zero), and byte by byte
// near the end of the room, where nothing at or past capacity is written.
struct BitWriter {
    uint8_t* dest;
    uint32_t capacity;
    uint32_t stored = 0;   // whole bytes of the stream so far, also those that did not fit
    uint64_t pending = 0;  // bits of the stream not yet whole bytes, lowest first
    uint32_t count = 0;    // their number (below 8 between calls)

    void put(uint32_t code, uint32_t width) {
        pending |= uint64_t{code} << count;
        count += width;
        if (stored + 8 <= capacity) [[likely]] {
            store_all(dest + stored);
        } else {
            store_near_the_end();
        }
        stored += count / 8;
        pending >>= count & ~7u;
        count &= 7;
    }

    // The whole bytes pending, those that fit before capacity.
    [[gnu::noinline, gnu::cold]] void store_near_the_end() const {
        for (uint32_t i = 0; i < count / 8 && stored + i < capacity; ++i)
            dest[stored + i] = static_cast<uint8_t>(pending >> (8 * i));
    }

    void store_all(uint8_t* at) const {
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(at, &pending, 8);
        } else {
            for (int i = 0; i < 8; ++i) at[i] = static_cast<uint8_t>(pending >> (8 * i));
        }
    }

    // The stream's length, or -1 when it does not fit in capacity.
    int32_t finish() {
        uint32_t length = stored + (count ? 1 : 0);
        if (length > capacity) return -1;
        if (count) dest[stored] = static_cast<uint8_t>(pending);
        return static_cast<int32_t>(length);
    }
};

// One run over the whole source with codes up to MAX_WIDTH bits, so that the
// table's layout and the widest width are constants. child is zeroed on entry
// and left zeroed; record has room for a slot per code.
template <uint32_t MAX_WIDTH>
int32_t run(lz_encoder* e, uint16_t* child, uint32_t* record) {
    const uint8_t* in = e->source.host_ptr();
    const uint8_t* const end = in + e->source_length;
    BitWriter out{e->dest.host_ptr(), e->dest_capacity};
    uint32_t width = MIN_BITS;
    uint32_t code_limit = 1u << MIN_BITS;
    uint32_t next_code = FIRST_FREE_CODE;
    auto forget = [&] {
        for (uint32_t c = FIRST_FREE_CODE; c < next_code; ++c) child[record[c]] = 0;
    };
    out.put(CLEAR_CODE, width);

    uint32_t code = *in++;
    while (in != end) {
        const uint32_t slot = (uint32_t{*in} << MAX_WIDTH) | code;
        const uint32_t found = child[slot];
        if (found) {
            code = found;
            ++in;
            continue;
        }
        // The string ends here: it is written, and the string one byte
        // longer gets the next code, unless that code would need one bit
        // more than the widest: then the dictionary starts again.
        out.put(code, width);
        if (next_code != code_limit || width != MAX_WIDTH) {
            child[slot] = static_cast<uint16_t>(next_code);
            record[next_code] = slot;
            if (next_code++ == code_limit) {
                ++width;
                code_limit <<= 1;
            }
        } else {
            out.put(CLEAR_CODE, width);
            forget();
            width = MIN_BITS;
            code_limit = 1u << MIN_BITS;
            next_code = FIRST_FREE_CODE;
        }
        code = *in++;
    }
    out.put(code, width);
    forget();
    return out.finish();
}

}  // namespace

bool open_encoder(lz_encoder* area, uint16_t max_bits) {
    return lz_detail::open_encoder_with(area, max_bits, RECORD_BYTES);
}

void close_encoder(lz_encoder* area) { lz_detail::release_encoder(area); }

int32_t encode(lz_encoder* e) {
    if (!lz_check_encoder(e)) return -1;
    uint8_t* table = plat::thread_area(child_table_bytes(e->max_bits));
    if (!table) return -1;
    auto* child = reinterpret_cast<uint16_t*>(table);
    auto* record = reinterpret_cast<uint32_t*>(e->dictionary.bytes.host_ptr());
    return lz_detail::with_max_bits(e->max_bits,
                                    [&](auto max_bits) { return run<decltype(max_bits)::value>(e, child, record); });
}

}  // namespace lz_fast
