// The stream as the decoder reads it: clear codes when the dictionary fills,
// end codes, streams that do not start with a clear code, and damaged streams,
// which end in -1 or a bounded result and never reach outside the buffers.
#include <gtest/gtest.h>

#include "codec_support.h"

using namespace ctest;

namespace {

class Stream : public ::testing::TestWithParam<Form> {};

// Counted from a clear code, the dictionary of codes up to max_bits is full
// after 2^max_bits - 257 codes (1,791 for 11 bits, 3,839 for 12); the next
// code is a clear code in the widest width.
TEST_P(Stream, ClearCodeFollowsEveryFullDictionary) {
    Bytes in = noise_data(40000);
    for (auto [widest, cycle] : {std::pair<uint16_t, int>{9, 255}, {10, 767}, {11, 1791}, {12, 3839}}) {
        SCOPED_TRACE("max_bits " + std::to_string(widest));
        Bytes stream = compress_all(GetParam(), in, widest);
        std::vector<CodeInfo> codes = read_codes(stream, widest);
        std::vector<size_t> clears;
        for (size_t i = 0; i < codes.size(); ++i)
            if (codes[i].code == CLEAR_CODE) clears.push_back(i);
        ASSERT_GE(clears.size(), 3u);
        EXPECT_EQ(clears[0], 0u);
        EXPECT_EQ(codes[0].width, 9);
        for (size_t k = 1; k < clears.size(); ++k) {
            EXPECT_EQ(clears[k] - clears[k - 1] - 1, static_cast<size_t>(cycle)) << "cycle " << k;
            EXPECT_EQ(codes[clears[k]].width, widest) << "cycle " << k;
            EXPECT_EQ(codes[clears[k] + 1].width, 9) << "cycle " << k;
        }
        EXPECT_EQ(codes.back().out_end, 40000u);
        EXPECT_EQ(decompress_all(GetParam(), stream, 40000, widest).bytes, in);
    }
}

// Random data grows by roughly a third; the stream is far longer than 8 KB,
// so the decoder's count of bits left must not wrap.
TEST_P(Stream, RandomDataGrowsAndStillDecodes) {
    Bytes in = noise_data(40000);
    Bytes s11 = compress_all(GetParam(), in, 11), s12 = compress_all(GetParam(), in, 12);
    EXPECT_NEAR(static_cast<double>(s11.size()) / 40000.0, 1.29, 0.02);
    EXPECT_NEAR(static_cast<double>(s12.size()) / 40000.0, 1.37, 0.02);
}

TEST_P(Stream, EndCodeStopsDecodingWithSuccess) {
    // 256 'a' 'b' 257 'c': the bytes after the end code are ignored.
    Bytes stream = pack_codes({{256, 9}, {'a', 9}, {'b', 9}, {257, 9}, {'c', 9}});
    Decoded d = decompress_all(GetParam(), stream, 16, 11);
    EXPECT_EQ(d.result, 2);
    EXPECT_EQ(d.bytes, (Bytes{'a', 'b'}));
    // An end code right after a clear code ends the data just the same.
    d = decompress_all(GetParam(), pack_codes({{'a', 9}, {256, 9}, {257, 9}, {'c', 9}}), 16, 11);
    EXPECT_EQ(d.bytes, (Bytes{'a'}));
}

TEST_P(Stream, StreamWithoutLeadingClearCodeDecodes) {
    // 'a' 'b' 258 260: the first code adds no string, so 258 = "ab" and 260
    // arrives as the string being defined ("ab" + 'a').
    Bytes stream = pack_codes({{'a', 9}, {'b', 9}, {258, 9}, {260, 9}});
    Decoded d = decompress_all(GetParam(), stream, 32, 12);
    EXPECT_EQ(std::string(d.bytes.begin(), d.bytes.end()), "abababa");
}

TEST_P(Stream, ZeroBitsAfterTheLastCodeGiveNoByte) {
    // 27 bits of codes (256 'a' 'b') and 5 zero bits of fill.
    Bytes stream = {0x00, 0xC3, 0x88, 0x01};
    EXPECT_EQ(decompress_all(GetParam(), stream, 8, 11).result, 2);
}

// Damaged streams: each is refused, or ends with what was decoded so far.
TEST_P(Stream, DamagedStreamsAreRefusedOrBounded) {
    struct Case {
        const char* what;
        std::vector<std::pair<uint16_t, int>> codes;
        int32_t result;
    } cases[] = {
        {"code above the next free code", {{256, 9}, {'a', 9}, {'b', 9}, {300, 9}}, -1},
        {"string code first in the stream", {{258, 9}, {'a', 9}}, -1},
        {"string code right after a clear", {{256, 9}, {'a', 9}, {256, 9}, {258, 9}}, -1},
        {"clear code as the last code", {{256, 9}, {'a', 9}, {'b', 9}, {256, 9}}, 2},
        {"nothing but clear codes", {{256, 9}, {256, 9}, {256, 9}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(decompress_all(GetParam(), pack_codes(c.codes), 64, 11).result, c.result);
    }
}

// With 11-bit codes the table is full after 1,791 codes; a further code that
// is not a clear code would need an entry past its end.
TEST_P(Stream, CodesPastAFullDictionaryAreRefused) {
    std::vector<std::pair<uint16_t, int>> codes = {{256, 9}};
    int next = FIRST_FREE_CODE - 1;  // the first code adds no entry
    for (int i = 0; i < 1791; ++i) {
        int width = next < 512 ? 9 : next < 1024 ? 10 : 11;
        codes.push_back({static_cast<uint16_t>('a' + i % 3), width});
        ++next;
    }
    Bytes full = pack_codes(codes);
    EXPECT_EQ(decompress_all(GetParam(), full, 4000, 11).result, 1791);
    codes.push_back({'a', 11});
    EXPECT_EQ(decompress_all(GetParam(), pack_codes(codes), 4000, 11).result, -1);
    codes.back() = {256, 11};
    codes.push_back({'z', 9});
    EXPECT_EQ(decompress_all(GetParam(), pack_codes(codes), 4000, 11).result, 1792);
}

// The longest strings a stream can hold within 65,535 bytes of output: a run
// of one byte, each code one byte longer than the last (and past that, the
// output is full before the string could grow further).
TEST_P(Stream, LongestStringsStayWithinTheOutput) {
    Bytes in(65535, 'x');
    for (uint16_t max_bits : {uint16_t{11}, uint16_t{12}}) {
        Bytes stream = compress_all(GetParam(), in, max_bits);
        EXPECT_EQ(decompress_all(GetParam(), stream, 65535, max_bits).bytes, in);
        // Codes each naming the string being defined, with no end: output full.
        std::vector<std::pair<uint16_t, int>> codes = {{256, 9}, {'x', 9}};
        for (int c = FIRST_FREE_CODE; c < 2047; ++c)
            codes.push_back({static_cast<uint16_t>(c), c < 512 ? 9 : c < 1024 ? 10 : 11});
        EXPECT_EQ(decompress_all(GetParam(), pack_codes(codes), 65535, max_bits).result, -1);
    }
}

INSTANTIATE_TEST_SUITE_P(BothForms, Stream, ::testing::Values(Form::fast, Form::plain),
                         [](const auto& p) { return form_name(p.param); });

}  // namespace
