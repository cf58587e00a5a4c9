// The two calls and the work areas: the worked streams, the widest code by
// max_bits and by a memory figure, the argument checks, the signature and
// running out of memory. Every case runs on both forms of the codec.
#include <gtest/gtest.h>

#include <cstring>

#include "codec_support.h"
#include "sys.h"

using namespace ctest;

namespace {

class Interface : public ::testing::TestWithParam<Form> {};

Bytes of(const char* s) { return Bytes(s, s + std::strlen(s)); }

// Streams within 9-bit codes, the same with either code width.
TEST_P(Interface, WorkedStreamsByteForByte) {
    struct Case {
        const char* input;
        Bytes stream;  // codes in the comment, 9 bits each
    } cases[] = {
        {"a", {0x00, 0xC3, 0x00}},                                 // 256 97
        {"ab", {0x00, 0xC3, 0x88, 0x01}},                          // 256 97 98
        {"aaaaaaaaaa", {0x00, 0xC3, 0x08, 0x1C, 0x48, 0x10}},      // 256 97 258 259 260
        {"abababab", {0x00, 0xC3, 0x88, 0x11, 0x48, 0x50, 0x0C}},  // 256 97 98 258 260 98
        {"banana", {0x00, 0xC5, 0x84, 0x71, 0x33, 0x30, 0x0C}},    // 256 98 97 110 259 97
    };
    for (uint16_t max_bits : {uint16_t{11}, uint16_t{12}}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.input) + " max_bits " + std::to_string(max_bits));
            Bytes in = of(c.input);
            EXPECT_EQ(hex(compress_all(GetParam(), in, max_bits)), hex(c.stream));
            Decoded back = decompress_all(GetParam(), c.stream, 100, max_bits);
            EXPECT_EQ(back.result, static_cast<int32_t>(in.size()));
            EXPECT_EQ(back.bytes, in);
        }
    }
}

// The widest code the stream reaches tells the dictionary that was chosen:
// max_bits itself, and the one a memory figure affords.
TEST_P(Interface, MemoryKbSelectsTheWidestCode) {
    Bytes in = noise_data(40000);
    for (auto [memory_kb, widest] :
         {std::pair<uint16_t, int>{0, 11}, {16, 11}, {19, 11}, {20, 12}, {32, 12}, {65535, 12}}) {
        SCOPED_TRACE("memory_kb " + std::to_string(memory_kb));
        Bytes stream = compress_all(GetParam(), in, lz_max_bits_for(memory_kb));
        int seen = 0;
        for (const CodeInfo& c : read_codes(stream, widest)) seen = std::max<int>(seen, c.width);
        EXPECT_EQ(seen, widest);
        EXPECT_EQ(decompress_all(GetParam(), stream, 40000, lz_max_bits_for(memory_kb)).bytes, in);
    }
    for (uint16_t max_bits = MIN_BITS; max_bits <= MAX_BITS; ++max_bits) {
        SCOPED_TRACE("max_bits " + std::to_string(max_bits));
        Bytes stream = compress_all(GetParam(), in, max_bits);
        int seen = 0;
        for (const CodeInfo& c : read_codes(stream, max_bits)) seen = std::max<int>(seen, c.width);
        EXPECT_EQ(seen, max_bits);
        EXPECT_EQ(decompress_all(GetParam(), stream, 40000, max_bits).bytes, in);
    }
}

// A max_bits outside MIN_BITS..MAX_BITS is refused by the calls and by every
// open, and a reopen with one leaves nothing held.
TEST_P(Interface, WidthsOutsideTheRangeAreRefused) {
    const bool fast = GetParam() == Form::fast;
    Bytes in = of("abababab");
    Bytes stream = compress_all(GetParam(), in, MIN_BITS);
    for (uint16_t max_bits :
         {uint16_t{0}, uint16_t{MIN_BITS - 1}, uint16_t{MAX_BITS + 1}, uint16_t{32}, uint16_t{65535}}) {
        SCOPED_TRACE("max_bits " + std::to_string(max_bits));
        EXPECT_EQ(compress_all(GetParam(), in, max_bits), Bytes{});
        EXPECT_EQ(decompress_all(GetParam(), stream, 100, max_bits).result, -1);
        lz_encoder e;
        EXPECT_FALSE(fast ? lz_open_encoder(&e, max_bits) : lz_plain::open_encoder(&e, max_bits));
        lz_decoder d;
        EXPECT_FALSE(fast ? lz_open_decoder(&d, max_bits) : lz_plain::open_decoder(&d, max_bits));
        ASSERT_TRUE(fast ? lz_open_decoder(&d, MAX_BITS) : lz_plain::open_decoder(&d, MAX_BITS));
        EXPECT_FALSE(fast ? lz_reopen_decoder(&d, max_bits) : lz_plain::reopen_decoder(&d, max_bits));
        EXPECT_TRUE(d.dictionary.bytes.null() && d.stack.bytes.null());
    }
}

// A check that fails gives -1 and leaves the destination as it was.
TEST_P(Interface, RefusedArgumentsLeaveTheDestinationAlone) {
    uint8_t src[4] = {'a', 'b', 0x00, 0xC3};
    struct Case {
        const char* what;
        bool null_source, null_dest;
        uint16_t length, capacity;
    } cases[] = {
        {"empty source", false, false, 0, 64},    {"null source", true, false, 4, 64},
        {"null destination", false, true, 4, 64}, {"capacity 1", false, false, 4, 1},
        {"capacity 0", false, false, 4, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes dest(64, 0xAA);
        const uint8_t* s = c.null_source ? nullptr : src;
        uint8_t* d = c.null_dest ? nullptr : dest.data();
        EXPECT_EQ(compress(GetParam(), s, c.length, d, c.capacity, 11), -1);
        EXPECT_EQ(decompress(GetParam(), s, c.length, d, c.capacity, 12), -1);
        EXPECT_EQ(dest, Bytes(64, 0xAA));
    }
}

// Data of one byte needs a one-byte destination, which the check refuses.
TEST_P(Interface, OneByteDataNeedsTwoBytesOfRoom) {
    Bytes stream = {0x00, 0xC3, 0x00};
    EXPECT_EQ(decompress_all(GetParam(), stream, 1, 11).result, -1);
    EXPECT_EQ(decompress_all(GetParam(), stream, 2, 11).result, 1);
}

TEST_P(Interface, OverwrittenSignatureIsRefused) {
    Bytes src = of("abc"), dest(16, 0xAA);
    bool fast = GetParam() == Form::fast;
    lz_encoder e;
    ASSERT_TRUE(fast ? lz_open_encoder(&e, 11) : lz_plain::open_encoder(&e, 11));
    e.source = plat::FarBytes(src.data());
    e.source_length = 3;
    e.dest = plat::FarBytes(dest.data());
    e.dest_capacity = 16;
    EXPECT_EQ(lz_check_encoder(&e), 1);
    e.signature[1] = 'X';
    EXPECT_EQ(lz_check_encoder(&e), 0);
    EXPECT_EQ(fast ? lz_encode(&e) : lz_plain::encode(&e), -1);
    fast ? lz_close_encoder(&e) : lz_plain::close_encoder(&e);

    Bytes stream = {0x00, 0xC3, 0x00};
    lz_decoder d;
    ASSERT_TRUE(fast ? lz_open_decoder(&d, 12) : lz_plain::open_decoder(&d, 12));
    d.source = plat::FarBytes(stream.data());
    d.source_length = 3;
    d.dest = plat::FarBytes(dest.data());
    d.dest_capacity = 16;
    EXPECT_EQ(lz_check_decoder(&d), 1);
    d.signature[0] = 'l';
    EXPECT_EQ(fast ? lz_decode(&d) : lz_plain::decode(&d), -1);
    fast ? lz_close_decoder(&d) : lz_plain::close_decoder(&d);
    EXPECT_EQ(dest, Bytes(16, 0xAA));
}

// Replaces the host's malloc so that the Nth request fails, and counts the
// blocks held, to show that every path releases what it obtained.
struct FailingMalloc {
    static inline int calls = 0, fail_at = 0, held = 0;
    static inline plat::host::SysTable saved{};
    explicit FailingMalloc(int nth) {
        calls = 0;
        fail_at = nth;
        held = 0;
        saved = plat::host::sys();
        plat::host::sys().malloc = [](size_t n) -> void* {
            if (++calls == fail_at) return nullptr;
            ++held;
            return saved.malloc(n);
        };
        plat::host::sys().free = [](void* p) {
            if (p) --held;
            saved.free(p);
        };
    }
    ~FailingMalloc() { plat::host::sys() = saved; }
};

// The encoder holds one block (its dictionary); the decoder one more for its
// expansion stack in the plain form.
TEST_P(Interface, EveryAllocationFailureGivesMinusOneAndHoldsNothing) {
    Bytes in = text_data(3000);
    Bytes stream = compress_all(GetParam(), in, 11);
    const int decoder_blocks = GetParam() == Form::plain ? 2 : 1;
    for (int nth = 1; nth <= 3; ++nth) {
        SCOPED_TRACE("allocation " + std::to_string(nth) + " fails");
        Bytes out(8000, 0xAA);
        {
            FailingMalloc fail(nth);
            int32_t r = compress(GetParam(), in.data(), 3000, out.data(), 8000, 11);
            EXPECT_EQ(r, nth <= 1 ? -1 : static_cast<int32_t>(stream.size()));
            EXPECT_EQ(FailingMalloc::held, 0);
        }
        {
            FailingMalloc fail(nth);
            int32_t r =
                decompress(GetParam(), stream.data(), static_cast<uint16_t>(stream.size()), out.data(), 8000, 11);
            EXPECT_EQ(r, nth <= decoder_blocks ? -1 : 3000);
            EXPECT_EQ(FailingMalloc::held, 0);
        }
    }
}

// One area reopened serves stream after stream of either width, a damaged
// one included, with the results of a fresh area each time; it obtains
// blocks again only to grow (narrow to wide), and closed it holds nothing.
TEST_P(Interface, AReopenedAreaDecodesAsAFreshOne) {
    const bool fast = GetParam() == Form::fast;
    Bytes in = text_data(3000);
    Bytes narrow = compress_all(GetParam(), in, 11);
    Bytes wide = compress_all(GetParam(), in, 12);
    Bytes damaged = narrow;
    damaged[1] ^= 0xFF;  // the first code after the clear names no string
    const int32_t damaged_result = decompress_all(GetParam(), damaged, 8000, 11).result;
    ASSERT_EQ(damaged_result, -1);
    struct Step {
        const Bytes* stream;
        uint16_t max_bits;
        int32_t result;
        bool obtains;  // the reopening obtains blocks
    } steps[] = {
        {&narrow, 11, 3000, true}, {&wide, 12, 3000, true},    {&narrow, 11, 3000, false},
        {&damaged, 11, -1, false}, {&narrow, 11, 3000, false}, {&wide, 12, 3000, false},
    };
    FailingMalloc count(0);
    lz_decoder d;
    bool open = false;
    for (const Step& step : steps) {
        SCOPED_TRACE("max_bits " + std::to_string(step.max_bits) + ", expected " + std::to_string(step.result));
        int before = FailingMalloc::calls;
        bool opened = !open
                          ? (fast ? lz_open_decoder(&d, step.max_bits) : lz_plain::open_decoder(&d, step.max_bits))
                          : (fast ? lz_reopen_decoder(&d, step.max_bits) : lz_plain::reopen_decoder(&d, step.max_bits));
        ASSERT_TRUE(opened);
        open = true;
        EXPECT_EQ(FailingMalloc::calls > before, step.obtains);
        Bytes out(8000, 0xAA);
        d.source = plat::FarBytes(const_cast<uint8_t*>(step.stream->data()));
        d.source_length = static_cast<uint32_t>(step.stream->size());
        d.dest = plat::FarBytes(out.data());
        d.dest_capacity = 8000;
        int32_t r = fast ? lz_decode(&d) : lz_plain::decode(&d);
        EXPECT_EQ(r, step.result);
        if (r >= 0) {
            EXPECT_EQ(Bytes(out.begin(), out.begin() + r), in);
        }
    }
    fast ? lz_close_decoder(&d) : lz_plain::close_decoder(&d);
    EXPECT_EQ(FailingMalloc::held, 0);
}

INSTANTIATE_TEST_SUITE_P(BothForms, Interface, ::testing::Values(Form::fast, Form::plain),
                         [](const auto& p) { return form_name(p.param); });

}  // namespace
