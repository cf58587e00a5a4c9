// The codec's two calls: open a work area, run it once, close it.
#include "lz.h"

int32_t lz_compress(plat::FarBytes source, uint16_t source_length, plat::FarBytes dest, uint16_t dest_capacity,
                    uint16_t max_bits) {
    lz_encoder area;
    if (!lz_open_encoder(&area, max_bits)) return -1;
    area.source = source;
    area.source_length = source_length;
    area.dest = dest;
    area.dest_capacity = dest_capacity;
    int32_t result = lz_encode(&area);
    lz_close_encoder(&area);
    return result;
}

int32_t lz_decompress(plat::FarBytes source, uint16_t source_length, plat::FarBytes dest, uint16_t dest_capacity,
                      uint16_t max_bits) {
    lz_decoder area;
    if (!lz_open_decoder(&area, max_bits)) return -1;
    area.source = source;
    area.source_length = source_length;
    area.dest = dest;
    area.dest_capacity = dest_capacity;
    int32_t result = lz_decode(&area);
    lz_close_decoder(&area);
    return result;
}
