// Helpers for the codec tests: both forms of the codec behind one call, test
// data of three kinds, and an independent reader of a stream's codes.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "lz.h"
#include "lz_forms.h"

namespace ctest {

using Bytes = std::vector<uint8_t>;

enum class Form { fast, plain };
inline const char* form_name(Form f) { return f == Form::fast ? "fast" : "plain"; }

// Runs one whole call of the given form, as lz_compress/lz_decompress do.
// dest must hold at least capacity bytes.
int32_t compress(Form form, const uint8_t* src, uint16_t n, uint8_t* dest, uint16_t capacity, uint16_t max_bits);
int32_t decompress(Form form, const uint8_t* src, uint16_t n, uint8_t* dest, uint16_t capacity, uint16_t max_bits);

// The stream of src with room for any input, trimmed to its length; empty on -1.
Bytes compress_all(Form form, const Bytes& src, uint16_t max_bits);

struct Decoded {
    int32_t result;
    Bytes bytes;  // the first max(result, 0) bytes of dest
};
Decoded decompress_all(Form form, const Bytes& stream, uint16_t capacity, uint16_t max_bits);

// The largest input whose worst-case room still fits in 16 bits.
inline constexpr size_t LARGEST = 43687;

// Test data, the same for a given seed and size.
Bytes text_data(size_t n, uint32_t seed = 1);   // words, spaces and line ends
Bytes noise_data(size_t n, uint32_t seed = 1);  // uniform bytes
Bytes runs_data(size_t n, uint32_t seed = 1);   // runs of one byte, of random lengths

// One code of a stream as a decoder sees it.
struct CodeInfo {
    uint16_t code;
    uint8_t width;     // bits it was read in
    uint32_t out_end;  // output bytes once it is decoded
};
// Reads the codes of a well-formed stream, widening and clearing as the
// format says, up to the end of its bits or an end code.
std::vector<CodeInfo> read_codes(const Bytes& stream, int max_bits);

// Sizes of a prefix of whole at which a code of a new width or a clear code
// begins in stream (whole's stream with codes up to widest bits), and two
// bytes either side; the sizes up to 40; a random spread; whole's own size.
std::set<size_t> sizes_near_changes(const Bytes& whole, const Bytes& stream, int widest);

// Packs codes least significant bit first, each in the width given.
Bytes pack_codes(const std::vector<std::pair<uint16_t, int>>& codes);

std::string hex(const uint8_t* p, size_t n);
inline std::string hex(const Bytes& b) { return hex(b.data(), b.size()); }

}  // namespace ctest
