// Compressing and decompressing gives the input back, for sizes from 1 to
// 43,687 bytes (the largest whose worst-case room still fits in 16 bits):
// every size near the points where the code width grows or the dictionary is
// cleared, and a spread of the rest. Also the room each direction needs.
#include <gtest/gtest.h>

#include "codec_support.h"

using namespace ctest;

namespace {

using Kind = Bytes (*)(size_t, uint32_t);
struct Data {
    const char* name;
    Kind make;
};
const Data kinds[] = {{"text", text_data}, {"random", noise_data}, {"runs", runs_data}};

class RoundTrip : public ::testing::TestWithParam<Form> {};

TEST_P(RoundTrip, EverySizeNearWideningAndClearingPoints) {
    for (const Data& kind : kinds) {
        Bytes whole = kind.make(LARGEST, 3);
        for (uint16_t max_bits = MIN_BITS; max_bits <= MAX_BITS; ++max_bits) {
            Bytes stream = compress_all(GetParam(), whole, max_bits);
            for (size_t n : sizes_near_changes(whole, stream, max_bits)) {
                SCOPED_TRACE(std::string(kind.name) + " size " + std::to_string(n) + " max_bits " +
                             std::to_string(max_bits));
                Bytes in(whole.begin(), whole.begin() + static_cast<long>(n));
                // The room the commands give: (n + 4) / 2 * 3 and (n + 4) * 3 / 2,
                // neither above what 16 bits hold.
                uint32_t rooms[2] = {static_cast<uint32_t>(std::min<size_t>((n + 4) / 2 * 3, 65535)),
                                     static_cast<uint32_t>(std::min<size_t>((n + 4) * 3 / 2, 65535))};
                Bytes first;
                for (uint32_t room : rooms) {
                    Bytes out(room, 0xAA);
                    int32_t r = compress(GetParam(), in.data(), static_cast<uint16_t>(n), out.data(),
                                         static_cast<uint16_t>(room), max_bits);
                    ASSERT_GT(r, 0);
                    Bytes s(out.begin(), out.begin() + r);
                    if (first.empty()) first = s;
                    ASSERT_EQ(s, first) << "the room changed the stream";
                }
                uint16_t cap = static_cast<uint16_t>(std::max<size_t>(n, 2));
                Decoded back = decompress_all(GetParam(), first, cap, max_bits);
                ASSERT_EQ(back.result, static_cast<int32_t>(n));
                ASSERT_TRUE(back.bytes == in) << "decoded bytes differ";
                if (n >= 3) {
                    uint16_t short_cap = static_cast<uint16_t>(cap - 1);
                    ASSERT_EQ(decompress_all(GetParam(), first, short_cap, max_bits).result, -1);
                }
            }
        }
    }
}

// Exactly the stream's length is enough room; one byte less is -1, and
// nothing is written at or past the room given.
TEST_P(RoundTrip, CompressOutputRoomBoundary) {
    for (const Data& kind : kinds) {
        for (size_t n : {1, 2, 5, 100, 5000, 40000}) {
            for (uint16_t max_bits : {uint16_t{11}, uint16_t{12}}) {
                SCOPED_TRACE(std::string(kind.name) + " size " + std::to_string(n));
                Bytes in = kind.make(n, 5);
                Bytes stream = compress_all(GetParam(), in, max_bits);
                ASSERT_FALSE(stream.empty());
                for (size_t room : {stream.size(), stream.size() - 1}) {
                    if (room < 2) continue;
                    Bytes out(room + 8, 0xAA);
                    int32_t r = compress(GetParam(), in.data(), static_cast<uint16_t>(n), out.data(),
                                         static_cast<uint16_t>(room), max_bits);
                    EXPECT_EQ(r, room == stream.size() ? static_cast<int32_t>(room) : -1);
                    EXPECT_EQ(Bytes(out.begin() + static_cast<long>(room), out.end()), Bytes(8, 0xAA))
                        << "written past the room";
                    if (r > 0) {
                        EXPECT_EQ(Bytes(out.begin(), out.begin() + r), stream);
                    }
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BothForms, RoundTrip, ::testing::Values(Form::fast, Form::plain),
                         [](const auto& p) { return form_name(p.param); });

}  // namespace
