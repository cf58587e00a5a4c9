// Any bytes as a compressed stream, into any room, with any code width:
// the decoder must stay inside its buffers and end, and both forms of the
// codec must agree on the result and the bytes decoded. Where the stream
// decodes, it is decoded again into rooms that end right at, just before and
// just after its output, where the host form's wide copies must turn exact.
//
// Input: room (2 bytes, little-endian), selector (1 byte: bits 0 and 1 the
// widest code, 11, 12, 9 or 10 bits), stream.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "lz.h"
#include "lz_forms.h"

namespace {

int32_t run_plain(const std::vector<uint8_t>& src, std::vector<uint8_t>& dst, uint16_t max_bits) {
    lz_decoder d;
    if (!lz_plain::open_decoder(&d, max_bits)) return -1;
    d.source = plat::FarBytes(const_cast<uint8_t*>(src.data()));
    d.source_length = static_cast<uint32_t>(src.size());
    d.dest = plat::FarBytes(dst.data());
    d.dest_capacity = static_cast<uint32_t>(dst.size());
    int32_t r = lz_plain::decode(&d);
    lz_plain::close_decoder(&d);
    return r;
}

// Both forms decode src into exactly room bytes; aborts where they differ.
// Returns the result.
int32_t agree(const std::vector<uint8_t>& src, uint16_t room, uint16_t max_bits) {
    // Exact-size copies, so that a read or write one byte outside shows.
    std::vector<uint8_t> fast_out(room), plain_out(room);
    int32_t a = lz_decompress(plat::FarBytes(const_cast<uint8_t*>(src.data())), static_cast<uint16_t>(src.size()),
                              plat::FarBytes(fast_out.data()), room, max_bits);
    int32_t b = run_plain(src, plain_out, max_bits);
    if (a != b) std::abort();
    if (a > 0 && !std::equal(fast_out.begin(), fast_out.begin() + a, plain_out.begin())) std::abort();
    return a;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4 || size > 65535 + 3) return 0;
    uint16_t room = static_cast<uint16_t>(data[0] | data[1] << 8);
    static constexpr uint16_t WIDTHS[4] = {11, 12, 9, 10};
    uint16_t max_bits = WIDTHS[data[2] & 3];
    if (room == 0) return 0;
    std::vector<uint8_t> src(data + 3, data + size);
    int32_t n = agree(src, room, max_bits);
    if (n <= 0) return 0;
    for (int32_t edge : {n - 1, n, n + 1, n + 15}) {
        if (edge >= 2 && edge <= 65535 && edge != room) agree(src, static_cast<uint16_t>(edge), max_bits);
    }
    return 0;
}
