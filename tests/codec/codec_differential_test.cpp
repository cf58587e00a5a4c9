// The host build's form and the plain form give the same results: the same
// stream byte for byte (and the same bytes around it in the destination), and
// the same result and output for any bytes given to the decoder, damaged or not.
#include <gtest/gtest.h>

#include <random>

#include "codec_support.h"

using namespace ctest;

namespace {

TEST(Differential, SameStreamsForAllKindsOfData) {
    std::minstd_rand rng(11);
    for (int i = 0; i < 300; ++i) {
        size_t n = 1 + rng() % (i < 100 ? 300 : 43687);
        uint32_t seed = static_cast<uint32_t>(rng());
        Bytes in = i % 3 == 0 ? text_data(n, seed) : i % 3 == 1 ? noise_data(n, seed) : runs_data(n, seed);
        uint16_t memory_kb = i % 2 ? 16 : 32;
        // A room that is sometimes too small, to compare failures as well.
        uint16_t room = static_cast<uint16_t>(std::min<size_t>(65535, 2 + rng() % (2 * n + 8)));
        Bytes a(room + 8u, 0x5C), b(room + 8u, 0x5C);
        int32_t ra = compress(Form::fast, in.data(), static_cast<uint16_t>(n), a.data(), room, memory_kb);
        int32_t rb = compress(Form::plain, in.data(), static_cast<uint16_t>(n), b.data(), room, memory_kb);
        ASSERT_EQ(ra, rb) << "size " << n << " room " << room;
        if (ra >= 0) {
            ASSERT_TRUE(a == b) << "size " << n << " room " << room;
        }
    }
}

TEST(Differential, SameDecodingOfAnyBytes) {
    std::minstd_rand rng(13);
    for (int i = 0; i < 3000; ++i) {
        Bytes stream;
        if (i % 2) {
            stream = noise_data(1 + rng() % 600, static_cast<uint32_t>(rng()));
        } else {
            // A real stream with a few bits flipped.
            stream = compress_all(Form::plain, text_data(1 + rng() % 4000, static_cast<uint32_t>(rng())), 32);
            for (int k = 0; k < 3; ++k) stream[rng() % stream.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
        }
        if (rng() % 4 == 0) stream[0] = 0x00;  // often start with a clear code
        uint16_t cap = static_cast<uint16_t>(2 + rng() % 9000);
        uint16_t memory_kb = i % 3 ? 32 : 16;
        Decoded a = decompress_all(Form::fast, stream, cap, memory_kb);
        Decoded b = decompress_all(Form::plain, stream, cap, memory_kb);
        ASSERT_EQ(a.result, b.result) << "stream " << hex(stream);
        ASSERT_TRUE(a.bytes == b.bytes) << "stream " << hex(stream);
    }
}

}  // namespace
