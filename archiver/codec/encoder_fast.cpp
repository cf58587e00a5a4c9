// The compressor in the host build's form. The dictionary is a hash table of
// 32-bit slots, and every input byte takes the same steps whether it extends
// the string matched so far or ends it: the new entry and the next string
// are chosen by masks, not jumps, so that the branch predictor has nothing
// to miss. Each byte's one lookup hangs on the one before it; the slot of
// the next lookup is one exclusive or and a mask away from the entry just
// read. The table is sparse (a string seldom finds its first slot taken, so
// that the jump to the slots after it is seldom taken and seldom missed) and
// stays in the core's second-level cache.
//
// The codes are written once a cycle of the dictionary ends (at a clear or
// at the end of the source): the slot of each new string holds the string it
// extends, which is the code written when it was made, and the run records
// each new string's slot by code. The table lives in the thread's own area
// (platform/thread_area.h), made once per thread; writing a cycle's codes
// empties the slots it set, so that every run leaves the table zeroed. The
// strings found, and so the codes written, are exactly those of the plain
// form's child lists.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "lz.h"
#include "lz_forms.h"
#include "platform/thread_area.h"

namespace lz_fast {
namespace {

// Strings are known in the table by an id: the low bits (as many as the
// widest code has) of the code times an odd number, which spreads
// consecutive codes over the table. Its inverse gives the code back.
constexpr uint32_t SCRAMBLE = 0x9E3779B1u;
constexpr uint32_t inverse_of(uint32_t odd) {
    uint32_t x = odd;  // Newton's iteration, each step doubling the bits that are right
    for (int i = 0; i < 5; ++i) x *= 2 - odd * x;
    return x;
}
constexpr uint32_t UNSCRAMBLE = inverse_of(SCRAMBLE);
static_assert(SCRAMBLE * UNSCRAMBLE == 1);

// A slot holds one string of two bytes or more, 0 when empty:
//   bits 20-31  the id of the string it extends, exclusive-ored with FLIP
//   bits 12-19  its last byte
//   bits 0-11   its own id, exclusive-ored with the id of its last byte's
//               one-byte string
// A lookup of a string and a byte builds the same bits with the byte's
// one-byte id in bits 0-11, the key: the slot exclusive-ored with the key is
// then the longer string's id where the slot holds it (a value below 4096),
// and where the slot is empty it is the key itself, whose low bits are those
// of the one-byte string the next string starts from.
constexpr uint32_t ID_BITS = 12;
constexpr uint32_t ID_FIELD = (1u << ID_BITS) - 1;
constexpr uint32_t PREFIX_SHIFT = ID_BITS + 8;

// The first slot of a string and a byte: the string's base (its id, or for
// a one-byte string the low SLOT_BITS bits of its key: its id and the
// byte's lowest bits) exclusive-ored with the byte's share, its value times
// SCRAMBLE. The table has eight times as many first slots as the widest
// codes' dictionary holds strings (128 KB): with twice as many, small
// enough for the first-level cache, one lookup in seven went past its first
// slot, and each such jump, mispredicted, cost more than the slower cache.
// A string is looked for from its first slot on, never wrapping round: the
// slots past the last first slot have room for the longest run, every
// string of a full dictionary one after the other.
constexpr uint32_t SLOT_BITS = MAX_BITS + 3;
constexpr uint32_t SLOT_MASK = (1u << SLOT_BITS) - 1;
constexpr uint32_t TABLE_BYTES = ((1u << SLOT_BITS) + (1u << MAX_BITS)) * sizeof(uint32_t);
static_assert(TABLE_BYTES <= plat::THREAD_AREA_BYTES, "the area the workers take is enough");

// What a byte adds to a lookup: the low 20 bits of its key (with FLIP above
// them), and its share of the first slot.
struct ByteStep {
    uint32_t key_low;
    uint32_t part;
};

// The ids of codes up to MAX_WIDTH bits, and each byte's step.
template <uint32_t MAX_WIDTH>
struct Ids {
    static constexpr uint32_t MASK = (1u << MAX_WIDTH) - 1;
    static constexpr uint32_t of(uint32_t code) { return (code * SCRAMBLE) & MASK; }
    static constexpr uint32_t code_of(uint32_t id) { return (id * UNSCRAMBLE) & MASK; }
    // The prefix bits of the clear code and byte 0, which is no string: with
    // them flipped no key is 0, and an empty slot matches none.
    static constexpr uint32_t FLIP = of(CLEAR_CODE) << PREFIX_SHIFT;

    static constexpr std::array<ByteStep, 256> make_steps() {
        std::array<ByteStep, 256> steps{};
        for (uint32_t b = 0; b < 256; ++b) steps[b] = {FLIP | (b << ID_BITS) | of(b), (b * SCRAMBLE) >> (32 - SLOT_BITS)};
        return steps;
    }
    static constexpr std::array<ByteStep, 256> STEPS = make_steps();
};

// The block records the slot each new string was set in, by code.
constexpr uint32_t RECORD_BYTES = 2;

// The whole bytes of pending (count bits) that fit before capacity, from
// offset stored on: the end of the room, where no 8-byte store fits.
[[gnu::noinline, gnu::cold]] void store_near_the_end(uint8_t* dest, uint32_t capacity, uint32_t stored,
                                                     uint64_t pending, uint32_t count) {
    for (uint32_t i = 0; i < count / 8 && stored + i < capacity; ++i)
        dest[stored + i] = static_cast<uint8_t>(pending >> (8 * i));
}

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
            if constexpr (std::endian::native == std::endian::little) {
                std::memcpy(dest + stored, &pending, 8);
            } else {
                for (int i = 0; i < 8; ++i) dest[stored + i] = static_cast<uint8_t>(pending >> (8 * i));
            }
        } else {
            store_near_the_end(dest, capacity, stored, pending, count);
        }
        stored += count / 8;
        pending >>= count & ~7u;
        count &= 7;
    }

    // The stream's length, or -1 when it does not fit in capacity.
    int32_t finish() {
        uint32_t length = stored + (count ? 1 : 0);
        if (length > capacity) return -1;
        if (count) dest[stored] = static_cast<uint8_t>(pending);
        return static_cast<int32_t>(length);
    }
};

// All ones when condition holds, else 0.
inline uint32_t mask_if(bool condition) { return 0u - static_cast<uint32_t>(condition); }

// One run over the whole source with codes up to MAX_WIDTH bits, so that the
// widest width and its ids are constants. table is zeroed on entry and left
// zeroed; record has room for a slot per code.
template <uint32_t MAX_WIDTH>
int32_t run(lz_encoder* e, uint32_t* table, uint16_t* record) {
    using ids = Ids<MAX_WIDTH>;
    constexpr uint32_t FULL = 1u << MAX_WIDTH;  // the next free code of a full dictionary
    const ByteStep* const steps = ids::STEPS.data();

    const uint8_t* in = e->source.host_ptr();
    const uint8_t* const end = in + e->source_length;
    BitWriter out{e->dest.host_ptr(), e->dest_capacity};
    uint32_t next_code = FIRST_FREE_CODE;
    // Writes the codes of the strings made since the clear, code c in the
    // width the codes had when c was the next free one, and empties their
    // slots.
    auto write_cycle = [&] {
        uint32_t c = FIRST_FREE_CODE;
        for (uint32_t width = MIN_BITS; c < next_code; ++width) {
            for (const uint32_t last = std::min(next_code, (1u << width) + 1); c < last; ++c) {
                uint32_t& slot = table[record[c]];
                out.put(ids::code_of((slot ^ ids::FLIP) >> PREFIX_SHIFT), width);
                slot = 0;
            }
        }
    };
    out.put(CLEAR_CODE, MIN_BITS);

    // The string matched so far: its id in the low 12 bits and its base in
    // the low SLOT_BITS (the bits above are not looked at).
    uint32_t matched = steps[*in++].key_low;
    // The key and the first slot of that string and the byte at in.
    uint32_t key = 0, slot = 0;
    auto start_lookup = [&] {
        key = (matched << PREFIX_SHIFT) ^ steps[*in].key_low;
        slot = (matched ^ steps[*in].part) & SLOT_MASK;
    };
    if (in != end) start_lookup();
    while (in != end) {
        uint32_t entry = table[slot];
        uint32_t found = entry ^ key;
        // All ones when the longer string is not in the dictionary.
        uint32_t ends = mask_if(found > ID_FIELD);
        if (ends & entry) [[unlikely]] {
            // Another string's slot: the string, or the empty slot it would
            // take, is further on.
            do {
                ++slot;
                entry = table[slot];
                found = entry ^ key;
            } while (uint64_t{found >> ID_BITS} * entry != 0);
            ends = mask_if(found > ID_FIELD);
        }
        // A longer string not in the dictionary gets the next code in the
        // empty slot, and the string matched starts again at this byte;
        // else the slot is written back as it was.
        table[slot] = entry | ((key ^ ids::of(next_code)) & ends);
        record[next_code] = static_cast<uint16_t>(slot);
        next_code -= ends;
        matched = found;
        if (++in == end) break;
        const ByteStep& step = steps[*in];
        slot = (entry ^ (key ^ step.part)) & SLOT_MASK;
        key = (found << PREFIX_SHIFT) ^ step.key_low;
        if (next_code == FULL) [[unlikely]] {
            // The dictionary is full: the matching goes on without new
            // strings until a string ends, and then it starts again.
            for (;;) {
                while (uint64_t{(table[slot] ^ key) >> ID_BITS} * table[slot] != 0) ++slot;
                found = table[slot] ^ key;
                if (found > ID_FIELD) break;
                matched = found;
                if (++in == end) break;
                start_lookup();
            }
            if (in == end) break;
            write_cycle();
            out.put(ids::code_of(matched & ids::MASK), MAX_WIDTH);
            out.put(CLEAR_CODE, MAX_WIDTH);
            next_code = FIRST_FREE_CODE;
            matched = steps[*in++].key_low;
            if (in != end) start_lookup();
        }
    }
    write_cycle();
    out.put(ids::code_of(matched & ids::MASK), static_cast<uint32_t>(std::bit_width(next_code - 1)));
    return out.finish();
}

}  // namespace

bool open_encoder(lz_encoder* area, uint16_t max_bits) {
    return lz_detail::open_encoder_with(area, max_bits, RECORD_BYTES);
}

void close_encoder(lz_encoder* area) { lz_detail::release_encoder(area); }

int32_t encode(lz_encoder* e) {
    if (!lz_check_encoder(e)) return -1;
    uint8_t* area = plat::thread_area(TABLE_BYTES);
    if (!area) return -1;
    auto* table = reinterpret_cast<uint32_t*>(area);
    auto* record = reinterpret_cast<uint16_t*>(e->dictionary.bytes.host_ptr());
    return lz_detail::with_max_bits(e->max_bits,
                                    [&](auto max_bits) { return run<decltype(max_bits)::value>(e, table, record); });
}

}  // namespace lz_fast
