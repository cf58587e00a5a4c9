// The handling of the work areas that both forms of the codec share:
// starting values, checks, release.
#include "lz.h"
#include "lz_forms.h"

namespace lz_detail {
namespace {

// Prepares, reuses, checks and releases the work areas of the codec. An open resets the area,
// signs it and then asks for its blocks; on failure it releases the area, which also clears the
// signature. A reopen keeps the decoder's blocks if they are large enough, and otherwise releases
// them and opens afresh. The signature and the dictionary block are what the checks later look
// for, along with the buffers the caller sets after opening.
bool takes(uint16_t max_bits) { return max_bits >= MIN_BITS && max_bits <= MAX_BITS; }

// Starting values of every field; the blocks are the caller's to obtain.
void init_encoder(lz_encoder* area, uint16_t max_bits) {
    *area = lz_encoder{};
    area->signature[0] = 'L';
    area->signature[1] = 'Z';
    area->max_bits = max_bits;
}

void init_decoder(lz_decoder* area, uint16_t max_bits) {
    *area = lz_decoder{};
    area->signature[0] = 'L';
    area->signature[1] = 'Z';
    area->max_bits = max_bits;
}

}  // namespace

void release_encoder(lz_encoder* area) {
    plat::mem_release(&area->dictionary);
    area->signature[0] = 0;
    area->signature[1] = 0;
}

void release_decoder(lz_decoder* area) {
    plat::mem_release(&area->stack);
    plat::mem_release(&area->dictionary);
    area->signature[0] = 0;
    area->signature[1] = 0;
}

bool open_encoder_with(lz_encoder* area, uint16_t max_bits, uint32_t entry_bytes) {
    init_encoder(area, max_bits);
    // The width is tested first, so entries_for never shifts by a refused max_bits. For 12 bits
    // and 4 bytes an entry the request is 4096 * 4 = 16384 bytes.
    if (!takes(max_bits) || !plat::mem_get(entries_for(max_bits) * entry_bytes, &area->dictionary)) {
        release_encoder(area);
        return false;
    }
    return true;
}

bool open_decoder_with(lz_decoder* area, uint16_t max_bits, uint32_t entry_bytes, uint32_t stack_bytes) {
    init_decoder(area, max_bits);
    // A stack_bytes of 0 asks for no stack, and the area then opens with the dictionary alone.
    if (!takes(max_bits) || !plat::mem_get(entries_for(max_bits) * entry_bytes, &area->dictionary) ||
        (stack_bytes != 0 && !plat::mem_get(stack_bytes, &area->stack))) {
        release_decoder(area);
        return false;
    }
    return true;
}

bool reopen_decoder_with(lz_decoder* area, uint16_t max_bits, uint32_t entry_bytes, uint32_t stack_bytes) {
    if (!takes(max_bits) || area->dictionary.size < entries_for(max_bits) * entry_bytes ||
        area->stack.size < stack_bytes) {
        // The release must come before the open, whose init_decoder overwrites the block handles.
        // A refused max_bits comes here too and ends in false, with nothing held.
        release_decoder(area);
        return open_decoder_with(area, max_bits, entry_bytes, stack_bytes);
    }
    // The handles are saved across init_decoder, which resets the whole area. A dictionary made
    // for 12 bits (4096 entries) also serves 9 bits (512), and keeps its full size for a later
    // reopen.
    plat::Block dictionary = area->dictionary;
    plat::Block stack = area->stack;
    init_decoder(area, max_bits);
    area->dictionary = dictionary;
    area->stack = stack;
    return true;
}

}  // namespace lz_detail

namespace {

// lz_check_encoder and lz_check_decoder: the fields they look at have the
// same names in both areas.
template <typename Area>
int check_area(const Area* area) {
    if (area->source.null() || area->dest.null()) return 0;
    if (area->source_length < 1 || area->dest_capacity < 2) return 0;
    if (area->dictionary.bytes.null()) return 0;
    return area->signature[0] == 'L' && area->signature[1] == 'Z';
}

}  // namespace

int lz_check_encoder(const lz_encoder* area) { return check_area(area); }

int lz_check_decoder(const lz_decoder* area) { return check_area(area); }
