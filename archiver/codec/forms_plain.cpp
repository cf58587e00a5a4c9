// Binds the codec's calls to the plain form of its work.
#include "lz.h"
#include "lz_forms.h"

// Arguments and results pass through unchanged, but blocks are sized for this form (5-byte nodes,
// 3-byte entries), so an area must be opened and run by the same form.
bool lz_open_encoder(lz_encoder* area, uint16_t max_bits) { return lz_plain::open_encoder(area, max_bits); }
int32_t lz_encode(lz_encoder* area) { return lz_plain::encode(area); }
void lz_close_encoder(lz_encoder* area) {
    if (area) lz_plain::close_encoder(area);
}

bool lz_open_decoder(lz_decoder* area, uint16_t max_bits) { return lz_plain::open_decoder(area, max_bits); }
bool lz_reopen_decoder(lz_decoder* area, uint16_t max_bits) { return lz_plain::reopen_decoder(area, max_bits); }
int32_t lz_decode(lz_decoder* area) { return lz_plain::decode(area); }
void lz_close_decoder(lz_decoder* area) {
    // lz.h accepts a null area, and lz_plain::close_decoder passes its pointer on untested, so
    // null stops here.
    if (area) lz_plain::close_decoder(area);
}
