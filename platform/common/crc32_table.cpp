// CRC-32 by a table of 256 remainders, one byte a step: the form for a
// target that no checksum library reaches (DOS). The table is made by the
// compiler.
#include <array>

#include "platform/checksum.h"

namespace plat {
namespace {

constexpr uint32_t POLYNOMIAL = 0xEDB88320;  // IEEE, bits reflected

constexpr std::array<uint32_t, 256> make_table() {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t r = i;
        for (int bit = 0; bit < 8; ++bit) r = (r & 1) ? (r >> 1) ^ POLYNOMIAL : r >> 1;
        t[i] = r;
    }
    return t;
}

constexpr std::array<uint32_t, 256> TABLE = make_table();

inline uint32_t step(uint32_t r, uint8_t byte) { return TABLE[(r ^ byte) & 0xFF] ^ (r >> 8); }

}  // namespace

uint32_t crc32_update(uint32_t crc, const uint8_t* bytes, size_t n) {
    uint32_t r = ~crc;
    for (size_t i = 0; i < n; ++i) r = step(r, bytes[i]);
    return ~r;
}

uint32_t crc32_update_far(uint32_t crc, FarBytes bytes, uint16_t at, uint16_t n) {
    uint32_t r = ~crc;
    for (uint16_t i = 0; i < n; ++i) r = step(r, bytes.get(static_cast<uint16_t>(at + i)));
    return ~r;
}

}  // namespace plat
