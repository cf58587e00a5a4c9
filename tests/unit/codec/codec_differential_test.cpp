// The host build's form and the plain form give the same results: the same
// stream byte for byte, with nothing written past the room given, and the
// same result and output for any bytes given to the decoder, damaged or not,
// also where the output ends at the edge of the room given.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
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
        uint16_t max_bits = static_cast<uint16_t>(MIN_BITS + i % 4);
        // A room that is sometimes too small, to compare failures as well.
        uint16_t room = static_cast<uint16_t>(std::min<size_t>(65535, 2 + rng() % (2 * n + 8)));
        Bytes a(room + 8u, 0x5C), b(room + 8u, 0x5C);
        int32_t ra = compress(Form::fast, in.data(), static_cast<uint16_t>(n), a.data(), room, max_bits);
        int32_t rb = compress(Form::plain, in.data(), static_cast<uint16_t>(n), b.data(), room, max_bits);
        ASSERT_EQ(ra, rb) << "size " << n << " room " << room;
        if (ra >= 0) {
            ASSERT_TRUE(std::equal(a.begin(), a.begin() + ra, b.begin())) << "size " << n << " room " << room;
        }
        ASSERT_EQ(hex(a.data() + room, 8), hex(Bytes(8, 0x5C))) << "written past the room";
    }
}

// The files of the codec's fuzz corpora, each cut to what one member holds.
std::vector<Bytes> corpus_files() {
    std::vector<Bytes> files;
    for (const char* dir : {"codec_roundtrip_fuzzer", "codec_decode_fuzzer"}) {
        for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(QB_FUZZ_CORPUS) / dir)) {
            std::ifstream in(entry.path(), std::ios::binary);
            Bytes b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            if (b.size() > LARGEST) b.resize(LARGEST);
            if (!b.empty()) files.push_back(std::move(b));
        }
    }
    return files;
}

// Every prefix that ends next to a point where the width grows or the
// dictionary is cleared, of the corpora's files and of the three kinds of
// data at full size, with both widths: the same stream from both forms.
TEST(Differential, SameStreamsAroundEveryWideningAndClear) {
    std::vector<Bytes> inputs = corpus_files();
    ASSERT_FALSE(inputs.empty()) << "no corpus under " << QB_FUZZ_CORPUS;
    for (uint32_t seed : {21u, 22u}) {
        inputs.push_back(text_data(LARGEST, seed));
        inputs.push_back(noise_data(LARGEST, seed));
        inputs.push_back(runs_data(LARGEST, seed));
    }
    Bytes a(65535), b(65535);
    for (const Bytes& whole : inputs) {
        for (uint16_t max_bits = MIN_BITS; max_bits <= MAX_BITS; ++max_bits) {
            Bytes stream = compress_all(Form::plain, whole, max_bits);
            ASSERT_FALSE(stream.empty());
            for (size_t n : sizes_near_changes(whole, stream, max_bits)) {
                int32_t ra = compress(Form::fast, whole.data(), static_cast<uint16_t>(n), a.data(), 65535, max_bits);
                int32_t rb = compress(Form::plain, whole.data(), static_cast<uint16_t>(n), b.data(), 65535, max_bits);
                ASSERT_EQ(ra, rb) << "size " << n << " of " << whole.size() << " max_bits " << max_bits;
                ASSERT_TRUE(std::equal(a.begin(), a.begin() + ra, b.begin()))
                    << "size " << n << " of " << whole.size() << " max_bits " << max_bits;
            }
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
            stream = compress_all(Form::plain, text_data(1 + rng() % 4000, static_cast<uint32_t>(rng())), 12);
            for (int k = 0; k < 3; ++k) stream[rng() % stream.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
        }
        if (rng() % 4 == 0) stream[0] = 0x00;  // often start with a clear code
        uint16_t cap = static_cast<uint16_t>(2 + rng() % 9000);
        uint16_t max_bits = static_cast<uint16_t>(MIN_BITS + i % 4);
        Decoded a = decompress_all(Form::fast, stream, cap, max_bits);
        Decoded b = decompress_all(Form::plain, stream, cap, max_bits);
        ASSERT_EQ(a.result, b.result) << "stream " << hex(stream);
        ASSERT_TRUE(a.bytes == b.bytes) << "stream " << hex(stream);
    }
}

// The host form copies strings in wide steps that may pass the end of a
// string; near the end of the room it must copy exactly. Every stream is
// decoded into rooms from a little below to a little above its output, so
// that the last strings (short, long, the string being defined, runs) end on
// each byte before, at and after the edge; nothing past the room is touched.
TEST(Differential, SameDecodingWhereTheOutputMeetsTheEndOfTheRoom) {
    Bytes phrase;  // strings far over 16 bytes
    for (int i = 0; i < 80; ++i)
        for (const char* p = "a phrase that comes back again and again, "; *p; ++p)
            phrase.push_back(static_cast<uint8_t>(*p));
    const Bytes inputs[] = {text_data(3000, 5),
                            runs_data(5000, 6),
                            noise_data(700, 7),
                            Bytes(9000, 'a'),  // a run: the string being defined, longer and longer
                            phrase,
                            Bytes{'x', 'y'},
                            text_data(45, 8)};
    for (uint16_t max_bits : {uint16_t{11}, uint16_t{12}}) {
        for (const Bytes& in : inputs) {
            Bytes stream = compress_all(Form::plain, in, max_bits);
            ASSERT_FALSE(stream.empty());
            // Ends of the input too, so that the last string varies in kind.
            for (size_t cut : {size_t{0}, size_t{1}, size_t{7}, size_t{19}}) {
                Bytes part(in.begin(), in.end() - static_cast<std::ptrdiff_t>(std::min(cut, in.size() - 1)));
                Bytes part_stream = cut == 0 ? stream : compress_all(Form::plain, part, max_bits);
                size_t n = part.size();
                for (size_t cap = n > 20 ? n - 20 : 2; cap <= n + 20; ++cap) {
                    SCOPED_TRACE("size " + std::to_string(n) + " room " + std::to_string(cap) + " max_bits " +
                                 std::to_string(max_bits));
                    uint16_t room = static_cast<uint16_t>(cap);
                    Decoded a = decompress_all(Form::fast, part_stream, room, max_bits);
                    Decoded b = decompress_all(Form::plain, part_stream, room, max_bits);
                    ASSERT_EQ(b.result, cap >= n ? static_cast<int32_t>(n) : -1);
                    ASSERT_EQ(a.result, b.result);
                    ASSERT_TRUE(a.bytes == b.bytes);
                    // The same call with marked bytes after the room.
                    Bytes guarded(cap + 32, 0x5C);
                    decompress(Form::fast, part_stream.data(), static_cast<uint16_t>(part_stream.size()),
                               guarded.data(), room, max_bits);
                    ASSERT_EQ(hex(guarded.data() + cap, 32), hex(Bytes(32, 0x5C)));
                }
            }
        }
    }
}

}  // namespace
