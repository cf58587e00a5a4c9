// The compressor in its plain form: the dictionary is a tree of strings kept
// as first-child and next-sibling links (5 bytes a node, indexed by code), and
// each input byte walks the children of the string matched so far. It needs
// no memory beyond that table, which is what the DOS build can afford.
#include "lz.h"
#include "lz_forms.h"

namespace lz_plain {
namespace {

constexpr uint16_t NO_NODE = 0xFFFF;
// A node: first_child (16 bits), next_sibling (16 bits), ch (8 bits).
constexpr uint16_t NODE_BYTES = 5;
constexpr uint16_t FIRST_CHILD = 0;
constexpr uint16_t NEXT_SIBLING = 2;
constexpr uint16_t NODE_CH = 4;

uint16_t node_at(uint16_t code) { return static_cast<uint16_t>(code * NODE_BYTES); }

// Back to the narrowest codes with only the 256 roots, none of them extended.
void lz_reset_encoder(lz_encoder* e) {
    e->width = MIN_BITS;
    e->code_limit = 1u << MIN_BITS;
    plat::FarBytes d = e->dictionary.bytes;
    for (uint16_t c = 0; c < 256; ++c) {
        d.set16(node_at(c) + FIRST_CHILD, NO_NODE);
        d.set16(node_at(c) + NEXT_SIBLING, NO_NODE);
        d.set(node_at(c) + NODE_CH, 0xFF);
    }
    e->next_code = FIRST_FREE_CODE;
}

// 1 with the next input byte in ch, 0 at the end of the source.
int lz_read_byte(lz_encoder* e) {
    if (e->read_ptr >= e->source_length) return 0;
    e->ch = e->source.get(static_cast<uint16_t>(e->read_ptr));
    ++e->read_ptr;
    return 1;
}

// 1 when code followed by ch is a string of the dictionary, and code becomes
// its code. Either way link is left at the node a new string would hang from,
// and no_child says whether that is as first child or as next sibling.
int lz_find_child(lz_encoder* e) {
    plat::FarBytes d = e->dictionary.bytes;
    e->no_child = 1;
    uint16_t child = d.get16(node_at(e->code) + FIRST_CHILD);
    if (child == NO_NODE) {
        e->link = e->code;
        return 0;
    }
    e->no_child = 0;
    for (;;) {
        if (d.get(node_at(child) + NODE_CH) == e->ch) {
            e->code = child;
            e->link = child;
            return 1;
        }
        uint16_t sibling = d.get16(node_at(child) + NEXT_SIBLING);
        if (sibling == NO_NODE) {
            e->link = child;
            return 0;
        }
        child = sibling;
    }
}

// Adds code followed by ch as string next_code, where the search left link;
// when the dictionary is full only last_code records the attempt.
void lz_add_string(lz_encoder* e) {
    e->last_code = e->next_code;
    if (e->next_code == lz_detail::entries_for(e->max_bits)) return;
    plat::FarBytes d = e->dictionary.bytes;
    uint16_t at = e->no_child ? FIRST_CHILD : NEXT_SIBLING;
    d.set16(node_at(e->link) + at, e->next_code);
    d.set16(node_at(e->next_code) + FIRST_CHILD, NO_NODE);
    d.set16(node_at(e->next_code) + NEXT_SIBLING, NO_NODE);
    d.set(node_at(e->next_code) + NODE_CH, e->ch);
    e->link = e->next_code;
    ++e->next_code;
}

// Appends code in width bits, least significant bit first. The code's bytes
// are written three at a time (the bits above it zero) but never at or past
// dest_capacity. Returns 0 when the stream so far no longer fits.
int lz_write_code(lz_encoder* e) {
    uint32_t p = e->bit_position >> 3;
    uint32_t s = e->bit_position & 7;
    e->write_ptr = p;
    e->bit_position += e->width;
    if ((e->bit_position + 7) >> 3 > e->dest_capacity) return 0;
    uint32_t value = static_cast<uint32_t>(e->code) << s;
    uint16_t at = static_cast<uint16_t>(p);
    if (s != 0) value |= e->dest.get(at);
    e->dest.set(at, static_cast<uint8_t>(value));
    if (p + 1 < e->dest_capacity) e->dest.set(static_cast<uint16_t>(at + 1), static_cast<uint8_t>(value >> 8));
    if (p + 2 < e->dest_capacity) e->dest.set(static_cast<uint16_t>(at + 2), static_cast<uint8_t>(value >> 16));
    return 1;
}

}  // namespace

bool open_encoder(lz_encoder* area, uint16_t max_bits) {
    return lz_detail::open_encoder_with(area, max_bits, NODE_BYTES);
}

void close_encoder(lz_encoder* area) { lz_detail::release_encoder(area); }

int32_t encode(lz_encoder* e) {
    if (!lz_check_encoder(e)) return -1;
    e->read_ptr = 0;
    e->write_ptr = 0;
    e->bit_position = 0;
    lz_reset_encoder(e);
    e->code = CLEAR_CODE;
    if (!lz_write_code(e)) return -1;
    lz_read_byte(e);
    e->code = e->ch;
    while (lz_read_byte(e)) {
        if (lz_find_child(e)) continue;
        lz_add_string(e);
        if (!lz_write_code(e)) return -1;
        e->code = e->ch;
        if (e->last_code == e->code_limit) {
            if (e->width == e->max_bits) {
                e->code = CLEAR_CODE;
                if (!lz_write_code(e)) return -1;
                e->code = e->ch;
                lz_reset_encoder(e);
            } else {
                ++e->width;
                e->code_limit = static_cast<uint16_t>(e->code_limit << 1);
            }
        }
    }
    if (!lz_write_code(e)) return -1;
    return static_cast<int32_t>((e->bit_position + 7) / 8);
}

}  // namespace lz_plain
