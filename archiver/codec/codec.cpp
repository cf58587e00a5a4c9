// The codec's two calls: open a work area, run it once, close it.
#include "lz.h"

namespace {

// Opens an Area for max_bits, runs it once over the caller's buffers and
// closes it; -1 when the area cannot be opened, else what the run gives.
template <class Area, bool (*open)(Area*, uint16_t), int32_t (*run)(Area*), void (*close)(Area*)>
int32_t run_once(plat::FarBytes source, uint16_t source_length, plat::FarBytes dest, uint16_t dest_capacity,
                 uint16_t max_bits) {
    Area area;
    if (!open(&area, max_bits)) return -1;
    area.source = source;
    area.source_length = source_length;
    area.dest = dest;
    area.dest_capacity = dest_capacity;
    int32_t result = run(&area);
    close(&area);
    return result;
}

}  // namespace

int32_t lz_compress(plat::FarBytes source, uint16_t source_length, plat::FarBytes dest, uint16_t dest_capacity,
                    uint16_t max_bits) {
    return run_once<lz_encoder, lz_open_encoder, lz_encode, lz_close_encoder>(source, source_length, dest,
                                                                              dest_capacity, max_bits);
}

int32_t lz_decompress(plat::FarBytes source, uint16_t source_length, plat::FarBytes dest, uint16_t dest_capacity,
                      uint16_t max_bits) {
    return run_once<lz_decoder, lz_open_decoder, lz_decode, lz_close_decoder>(source, source_length, dest,
                                                                              dest_capacity, max_bits);
}
