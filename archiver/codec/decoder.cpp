// The decompressor in its plain form: a table of (prefix, last byte) entries
// indexed by code, each string unwound from its last byte onto a 2,048-byte
// expansion stack and popped into the output. This is the form whose memory
// the DOS build can afford.
//
// Damaged streams end the run with -1: a code that names no string yet, a
// string code where only a byte can stand (first code of a cycle), a code
// after the table is full other than a clear or end code. Every code that is
// decoded therefore refers only to entries written since the last clear, so
// each string's length is bounded by the output already written.
#include "lz.h"
#include "lz_forms.h"

namespace lz_plain {
namespace {

// An entry: prefix (16 bits), ch (8 bits).
constexpr uint16_t ENTRY_BYTES = 3;
constexpr uint16_t ENTRY_PREFIX = 0;
constexpr uint16_t ENTRY_CH = 2;
constexpr uint16_t STACK_BYTES = 2048;

uint16_t entry_at(uint16_t code) { return static_cast<uint16_t>(code * ENTRY_BYTES); }

void lz_reset_decoder(lz_decoder* d) {
    d->width = MIN_BITS;
    d->code_limit = 1u << MIN_BITS;
    d->next_code = FIRST_FREE_CODE;
}

// 1 with the next code in code, 0 when fewer than width bits are left. Bytes
// past the end of the source read as zero.
int lz_read_code(lz_decoder* d) {
    uint32_t left = d->source_length * 8 - d->bit_position;
    if (left < d->width) return 0;
    uint32_t i = d->bit_position >> 3;
    uint32_t value = d->source.get(static_cast<uint16_t>(i));
    if (i + 1 < d->source_length) value |= uint32_t{d->source.get(static_cast<uint16_t>(i + 1))} << 8;
    if (i + 2 < d->source_length) value |= uint32_t{d->source.get(static_cast<uint16_t>(i + 2))} << 16;
    d->code = static_cast<uint16_t>((value >> (d->bit_position & 7)) & (d->code_limit - 1u));
    d->bit_position += d->width;
    return 1;
}

// 1 when the byte was stored, 0 when dest is full.
int lz_put_byte(lz_decoder* d, uint8_t byte) {
    if (d->write_ptr >= d->dest_capacity) return 0;
    d->dest.set(static_cast<uint16_t>(d->write_ptr), byte);
    ++d->write_ptr;
    return 1;
}

// Entry next_code becomes prev_code followed by new_char.
void lz_add_entry(lz_decoder* d) {
    d->entry = entry_at(d->next_code);
    d->dictionary.bytes.set16(d->entry + ENTRY_PREFIX, d->prev_code);
    d->dictionary.bytes.set(d->entry + ENTRY_CH, d->new_char);
    ++d->next_code;
}

// 1 when the byte went on the stack, 0 when the stack is full.
int push(lz_decoder* d, uint8_t byte) {
    if (d->depth >= STACK_BYTES) return 0;
    d->stack.bytes.set(d->depth, byte);
    ++d->depth;
    return 1;
}

// Decodes code (neither clear nor end code, not the first of a cycle) into
// the output. 0 for a damaged code or a full output.
int lz_expand(lz_decoder* d) {
    d->in_code = d->code;
    if (d->code > d->next_code) return 0;
    if (d->code == d->next_code) {
        // The string being defined: the previous one and its own first byte.
        if (!push(d, d->first_char)) return 0;
        d->code = d->prev_code;
    }
    while (d->code > 255) {
        d->entry = entry_at(d->code);
        if (!push(d, d->dictionary.bytes.get(d->entry + ENTRY_CH))) return 0;
        d->code = d->dictionary.bytes.get16(d->entry + ENTRY_PREFIX);
    }
    d->first_char = static_cast<uint8_t>(d->code);
    d->new_char = d->first_char;
    if (!push(d, d->first_char)) return 0;
    while (d->depth > 0) {
        --d->depth;
        if (!lz_put_byte(d, d->stack.bytes.get(d->depth))) return 0;
    }
    return 1;
}

}  // namespace

bool open_decoder(lz_decoder* area, uint16_t max_bits) {
    return lz_detail::open_decoder_with(area, max_bits, ENTRY_BYTES, STACK_BYTES);
}

bool reopen_decoder(lz_decoder* area, uint16_t max_bits) {
    return lz_detail::reopen_decoder_with(area, max_bits, ENTRY_BYTES, STACK_BYTES);
}

void close_decoder(lz_decoder* area) { lz_detail::release_decoder(area); }

int32_t decode(lz_decoder* d) {
    if (!lz_check_decoder(d) || d->stack.bytes.null()) return -1;
    d->read_ptr = 0;
    d->write_ptr = 0;
    d->bit_position = 0;
    d->depth = 0;
    lz_reset_decoder(d);
    uint32_t entries = lz_detail::entries_for(d->max_bits);
    bool first = true;  // the next code starts a cycle and adds no entry
    while (lz_read_code(d)) {
        if (d->code == END_CODE) break;
        if (d->code == CLEAR_CODE) {
            lz_reset_decoder(d);
            first = true;
            continue;
        }
        if (first) {
            if (d->code > 255) return -1;
            d->prev_code = d->code;
            d->first_char = static_cast<uint8_t>(d->code);
            d->new_char = d->first_char;
            if (!lz_put_byte(d, d->first_char)) return -1;
            first = false;
            continue;
        }
        if (d->next_code >= entries) return -1;
        if (!lz_expand(d)) return -1;
        lz_add_entry(d);
        d->prev_code = d->in_code;
        if (d->next_code >= d->code_limit && d->width < d->max_bits) {
            ++d->width;
            d->code_limit = static_cast<uint16_t>(d->code_limit << 1);
        }
    }
    return static_cast<int32_t>(d->write_ptr);
}

}  // namespace lz_plain
