// Any data compressed and decompressed again with any code width: both
// forms of the codec write the same stream, in the room the commands give or
// in too little room, and the stream decodes to the data.
//
// Input: selector (1 byte: bits 0 and 2 the widest code, 11, 12, 9 or 10
// bits; bit 1 short room), data.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "lz.h"
#include "lz_forms.h"

namespace {

int32_t plain_compress(const std::vector<uint8_t>& src, std::vector<uint8_t>& dst, uint16_t room, uint16_t max_bits) {
    lz_encoder e;
    if (!lz_plain::open_encoder(&e, max_bits)) return -1;
    e.source = plat::FarBytes(const_cast<uint8_t*>(src.data()));
    e.source_length = static_cast<uint32_t>(src.size());
    e.dest = plat::FarBytes(dst.data());
    e.dest_capacity = room;
    int32_t r = lz_plain::encode(&e);
    lz_plain::close_encoder(&e);
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > 43687 + 1) return 0;
    static constexpr uint16_t WIDTHS[4] = {11, 12, 9, 10};
    uint16_t max_bits = WIDTHS[(data[0] & 1) | ((data[0] >> 1) & 2)];
    std::vector<uint8_t> in(data + 1, data + size);
    size_t n = in.size();
    uint16_t room = static_cast<uint16_t>((n + 4) / 2 * 3);
    if (data[0] & 2) room = static_cast<uint16_t>(std::max<size_t>(2, n / 2));
    std::vector<uint8_t> a(room, 0x5C), b(room, 0x5C);
    int32_t ra =
        lz_compress(plat::FarBytes(in.data()), static_cast<uint16_t>(n), plat::FarBytes(a.data()), room, max_bits);
    int32_t rb = plain_compress(in, b, room, max_bits);
    if (ra != rb) std::abort();
    if (ra < 0) {
        if (!(data[0] & 2)) std::abort();  // the commands' room always suffices
        return 0;
    }
    if (!std::equal(a.begin(), a.begin() + ra, b.begin())) std::abort();
    std::vector<uint8_t> stream(a.begin(), a.begin() + ra);
    std::vector<uint8_t> out(std::max<size_t>(n, 2));
    int32_t r = lz_decompress(plat::FarBytes(stream.data()), static_cast<uint16_t>(ra), plat::FarBytes(out.data()),
                              static_cast<uint16_t>(out.size()), max_bits);
    if (r != static_cast<int32_t>(n) || !std::equal(in.begin(), in.end(), out.begin())) std::abort();
    return 0;
}
