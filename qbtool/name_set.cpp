// The set of names of name_set.h. A slot: the lowered name NUL-padded to 12
// bytes, the last suffix tried (2, little-endian), and a byte of flags.
#include "name_set.h"

namespace qbt {
namespace {

// Looks names up by hashing their lower-cased bytes and probing slot by slot, wrapping at the end
// of the table. A caller gets a slot number from name_set_find, hands it to name_set_add if the
// name was absent, and then uses it for the taken mark and the suffix. Nothing here moves or frees
// a single slot, so a number holds until the table is released.
constexpr uint16_t SUFFIX_AT = qb::ENTRY_NAME_BYTES;
constexpr uint16_t FLAGS_AT = SUFFIX_AT + 2;
constexpr uint16_t SLOT_BYTES = FLAGS_AT + 1;
constexpr uint8_t USED = 1;
constexpr uint8_t TAKEN = 2;

char lowered(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

// FNV-1a over the lowered bytes, so that names holds() treats as equal start probing at the same
// slot.
uint32_t hash_of(const char* name) {
    uint32_t h = 2166136261u;
    for (uint16_t i = 0; i < qb::ENTRY_NAME_BYTES && name[i]; ++i) {
        h ^= static_cast<uint8_t>(lowered(name[i]));
        h *= 16777619u;
    }
    return h;
}

bool holds(const ArraySpot& p, const char* name) {
    for (uint16_t i = 0; i < qb::ENTRY_NAME_BYTES; ++i) {
        char want = name[i] ? lowered(name[i]) : '\0';
        if (static_cast<char>(p.bytes.get(static_cast<uint16_t>(p.at + i))) != want) return false;
        // Both names end here; a full 12-byte name has no NUL and leaves the loop instead.
        if (want == '\0') return true;
    }
    return true;
}

uint8_t flags(const NameSet& s, uint32_t slot) {
    ArraySpot p = array_spot(s.slots, slot);
    return p.bytes.get(static_cast<uint16_t>(p.at + FLAGS_AT));
}

}  // namespace

bool name_set_get(NameSet* s, uint32_t names) {
    uint32_t n = 16;
    while (n < 2 * names) n *= 2;
    // A power of two lets & mask stand in for a remainder: 100 names give 256 slots and mask 255.
    s->mask = n - 1;
    return array_get(&s->slots, n, SLOT_BYTES);
}

void name_set_release(NameSet* s) { array_release(&s->slots); }

uint32_t name_set_find(const NameSet& s, const char* name, bool* found) {
    // Ends only at a match or a free slot, so the table must never fill up.
    for (uint32_t slot = hash_of(name) & s.mask;; slot = (slot + 1) & s.mask) {
        if (!(flags(s, slot) & USED)) {
            *found = false;
            return slot;
        }
        if (holds(array_spot(s.slots, slot), name)) {
            *found = true;
            return slot;
        }
    }
}

void name_set_add(NameSet* s, uint32_t slot, const char* name, bool taken) {
    ArraySpot p = array_spot(s->slots, slot);
    // Writes no padding and no suffix: both rely on the slot being zero beforehand.
    for (uint16_t i = 0; i < qb::ENTRY_NAME_BYTES && name[i]; ++i)
        p.bytes.set(static_cast<uint16_t>(p.at + i), static_cast<uint8_t>(lowered(name[i])));
    p.bytes.set(static_cast<uint16_t>(p.at + FLAGS_AT), static_cast<uint8_t>(USED | (taken ? TAKEN : 0)));
}

bool name_taken(const NameSet& s, uint32_t slot) { return (flags(s, slot) & TAKEN) != 0; }

void take_name(NameSet* s, uint32_t slot) {
    ArraySpot p = array_spot(s->slots, slot);
    // USED stays set, or probes would stop here and miss names placed further on.
    p.bytes.set(static_cast<uint16_t>(p.at + FLAGS_AT), static_cast<uint8_t>(USED | TAKEN));
}

uint16_t name_suffix(const NameSet& s, uint32_t slot) {
    ArraySpot p = array_spot(s.slots, slot);
    return p.bytes.get16(static_cast<uint16_t>(p.at + SUFFIX_AT));
}

void set_name_suffix(NameSet* s, uint32_t slot, uint16_t n) {
    ArraySpot p = array_spot(s->slots, slot);
    p.bytes.set16(static_cast<uint16_t>(p.at + SUFFIX_AT), n);
}

}  // namespace qbt
