/*
 * Runs the codec in either form for the tests, makes repeatable input data, and reads or builds
 * code streams without the codec. compress_all and decompress_all own the buffers and pass them to
 * compress and decompress, which choose the form; the plain form goes through run_call. read_codes
 * follows a stream by string lengths alone, and sizes_near_changes uses its result to pick prefix
 * lengths. pack_codes writes the same bit order that read_codes reads. Each generator seeds its
 * own engine, so no state passes between calls.
 */
#include "codec_support.h"

#include <cstdio>
#include <random>

namespace ctest {

namespace {

// Serves both the encoder and the decoder, whose areas share the field names used here. A refused
// open returns -1 without run or close.
template <class Area, class Open, class Run, class Close>
int32_t run_call(Open open, Run run, Close close, const uint8_t* src, uint16_t n, uint8_t* dest, uint16_t capacity,
                 uint16_t max_bits) {
    Area area;
    if (!open(&area, max_bits)) return -1;
    // The buffers go in after open, which is given only max_bits, so nothing open does to the area
    // can overwrite them.
    area.source = plat::FarBytes(const_cast<uint8_t*>(src));
    area.source_length = n;
    area.dest = plat::FarBytes(dest);
    area.dest_capacity = capacity;
    int32_t result = run(&area);
    close(&area);
    return result;
}

}  // namespace

int32_t compress(Form form, const uint8_t* src, uint16_t n, uint8_t* dest, uint16_t capacity, uint16_t max_bits) {
    if (form == Form::fast)
        return lz_compress(plat::FarBytes(const_cast<uint8_t*>(src)), n, plat::FarBytes(dest), capacity, max_bits);
    return run_call<lz_encoder>(lz_plain::open_encoder, lz_plain::encode, lz_plain::close_encoder, src, n, dest,
                                capacity, max_bits);
}

int32_t decompress(Form form, const uint8_t* src, uint16_t n, uint8_t* dest, uint16_t capacity, uint16_t max_bits) {
    if (form == Form::fast)
        return lz_decompress(plat::FarBytes(const_cast<uint8_t*>(src)), n, plat::FarBytes(dest), capacity, max_bits);
    return run_call<lz_decoder>(lz_plain::open_decoder, lz_plain::decode, lz_plain::close_decoder, src, n, dest,
                                capacity, max_bits);
}

Bytes compress_all(Form form, const Bytes& src, uint16_t max_bits) {
    Bytes out(65535);
    int32_t r = compress(form, src.data(), static_cast<uint16_t>(src.size()), out.data(), 65535, max_bits);
    out.resize(r < 0 ? 0 : static_cast<size_t>(r));
    return out;
}

Decoded decompress_all(Form form, const Bytes& stream, uint16_t capacity, uint16_t max_bits) {
    // With capacity 0 one byte is still allocated, so data() points at real storage; the codec is
    // still told 0.
    Bytes out(capacity > 0 ? capacity : 1);
    int32_t r = decompress(form, stream.data(), static_cast<uint16_t>(stream.size()), out.data(), capacity, max_bits);
    out.resize(r < 0 ? 0 : static_cast<size_t>(r));
    return {r, out};
}

Bytes text_data(size_t n, uint32_t seed) {
    static const char* const words[] = {
        "the",     "of",     "and",       "to",       "in",       "is",       "that",  "for", "it",   "as",
        "with",    "was",    "on",        "be",       "at",       "by",       "this",  "had", "not",  "are",
        "but",     "from",   "or",        "have",     "an",       "they",     "which", "one", "you",  "were",
        "her",     "all",    "she",       "there",    "would",    "their",    "we",    "him", "been", "has",
        "when",    "who",    "will",      "more",     "no",       "if",       "out",   "so",  "int",  "return",
        "struct",  "static", "const",     "void",     "#include", "uint16_t", "{",     "}",   "(",    ");",
        "archive", "member", "directory", "compress", "buffer",   "length",   "offset"};
    std::mt19937 rng(seed);
    Bytes out;
    // The loop overshoots n by at most 9 bytes: at n - 1 bytes it can still add "directory" and a
    // separator.
    out.reserve(n + 16);
    size_t col = 0;
    while (out.size() < n) {
        const char* w = words[rng() % (sizeof words / sizeof *words)];
        for (const char* p = w; *p; ++p) out.push_back(static_cast<uint8_t>(*p));
        col += std::char_traits<char>::length(w) + 1;
        if (col > 60 || rng() % 23 == 0) {
            out.push_back('\n');
            col = 0;
        } else {
            out.push_back(' ');
        }
    }
    out.resize(n);
    return out;
}

Bytes noise_data(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes out(n);
    for (auto& b : out) b = static_cast<uint8_t>(rng());
    return out;
}

Bytes runs_data(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes out;
    while (out.size() < n) out.insert(out.end(), 1 + rng() % 300, static_cast<uint8_t>(rng()));
    out.resize(n);
    return out;
}

// Tracks only the length of each dictionary string. For 'a' 'b' 258 260, 'b' defines 258 as 2
// bytes, 258 defines 259 as 2, and 260 equals next, so it is the string being defined: 2 + 1 = 3.
// The out_end values are 1, 2, 4 and 7.
std::vector<CodeInfo> read_codes(const Bytes& stream, int max_bits) {
    std::vector<CodeInfo> codes;
    std::vector<uint32_t> length(4096, 1);
    uint64_t bit = 0, bits = uint64_t{stream.size()} * 8;
    int width = 9;
    uint32_t next = FIRST_FREE_CODE, out = 0, prev_len = 0;
    bool first = true;
    // The fill after the last code is under 8 bits, less than the narrowest width, so it is never
    // read as a code.
    while (bit + static_cast<uint64_t>(width) <= bits) {
        uint32_t v = 0;
        for (int i = 0; i < width; ++i, ++bit) v |= uint32_t((stream[bit / 8] >> (bit % 8)) & 1) << i;
        uint16_t code = static_cast<uint16_t>(v);
        uint32_t len = code < 256 ? 1 : code < next ? length[code] : prev_len + 1;
        if (code == CLEAR_CODE || code == END_CODE) len = 0;
        out += len;
        codes.push_back({code, static_cast<uint8_t>(width), out});
        if (code == END_CODE) break;
        if (code == CLEAR_CODE) {
            width = 9;
            next = FIRST_FREE_CODE;
            first = true;
            continue;
        }
        if (!first) {
            length[next++] = prev_len + 1;
            // Once entry 511 is stored, next is 512 and the following code is read in 10 bits; at
            // max_bits the width stays until a clear code.
            if (next >= (1u << width) && width < max_bits) ++width;
        }
        first = false;
        prev_len = len;
    }
    return codes;
}

std::set<size_t> sizes_near_changes(const Bytes& whole, const Bytes& stream, int widest) {
    std::set<size_t> sizes;
    std::vector<CodeInfo> codes = read_codes(stream, widest);
    for (size_t i = 1; i < codes.size(); ++i) {
        if (codes[i].width == codes[i - 1].width && codes[i].code != CLEAR_CODE) continue;
        for (int d = -2; d <= 2; ++d) {
            // Signed, because out_end - 2 can drop below zero near the start of the stream.
            long n = static_cast<long>(codes[i - 1].out_end) + d;
            if (n >= 1 && n <= static_cast<long>(whole.size())) sizes.insert(static_cast<size_t>(n));
        }
    }
    for (size_t n = 1; n <= 40 && n <= whole.size(); ++n) sizes.insert(n);
    std::mt19937 rng(7);
    // whole must not be empty, or this divides by zero.
    for (int i = 0; i < 40; ++i) sizes.insert(1 + rng() % whole.size());
    sizes.insert(whole.size());
    return sizes;
}

// For 256 then 'a' (0x61), 9 bits each, bit 8 of 256 lands in bit 0 of the second byte and 0x61
// shifted left by one joins it, giving 00 C3 00. Unused high bits of the last byte stay 0.
Bytes pack_codes(const std::vector<std::pair<uint16_t, int>>& codes) {
    Bytes out;
    uint64_t bit = 0;
    for (auto [code, width] : codes) {
        for (int i = 0; i < width; ++i, ++bit) {
            if (bit / 8 >= out.size()) out.push_back(0);
            if ((code >> i) & 1) out[bit / 8] = static_cast<uint8_t>(out[bit / 8] | (1 << (bit % 8)));
        }
    }
    return out;
}

std::string hex(const uint8_t* p, size_t n) {
    std::string s;
    char buf[4];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof buf, "%02X", p[i]);
        if (i) s += ' ';
        s += buf;
    }
    return s;
}

}  // namespace ctest
