// The CRC-32 service: the check value of the IEEE polynomial, the chaining
// of parts, and the block form agreeing with the plain one.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/checksum.h"
#include "platform/memory.h"

namespace {

// Holds the CRC-32 service to known values, then to itself: a buffer summed in two parts, or from
// a memory block, must give what one plain call gives.
TEST(Checksum, KnownValues) {
    struct Case {
        const char* text;
        uint32_t crc;
    } cases[] = {
        {"", 0x00000000},
        {"a", 0xE8B7BE43},
        {"123456789", 0xCBF43926},  // the polynomial's check value
        {"The quick brown fox jumps over the lazy dog", 0x414FA339},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(plat::crc32_update(plat::CRC32_EMPTY, reinterpret_cast<const uint8_t*>(c.text), std::strlen(c.text)),
                  c.crc)
            << c.text;
    }
}

TEST(Checksum, PartsChainAndTheBlockFormAgrees) {
    std::vector<uint8_t> bytes(70000);
    uint32_t s = 1;
    // The fixed seed gives the same bytes in every run; the shift takes bits 16 to 23, as the low
    // bits of such a generator repeat soon.
    for (auto& b : bytes) b = static_cast<uint8_t>((s = s * 1103515245 + 12345) >> 16);
    uint32_t whole = plat::crc32_update(plat::CRC32_EMPTY, bytes.data(), bytes.size());
    // Cuts at 0 and at the full size leave one part empty, which must not change the running
    // value.
    for (size_t cut : {size_t{0}, size_t{1}, size_t{4095}, size_t{65024}, bytes.size()}) {
        uint32_t c = plat::crc32_update(plat::CRC32_EMPTY, bytes.data(), cut);
        EXPECT_EQ(plat::crc32_update(c, bytes.data() + cut, bytes.size() - cut), whole) << "cut at " << cut;
    }
    plat::Block b;
    ASSERT_TRUE(plat::mem_get(plat::MAX_BLOCK_BYTES, &b));
    b.bytes.copy_in(0, bytes.data(), plat::MAX_BLOCK_BYTES);
    // Starting at byte 7 shows whether the offset is heeded.
    EXPECT_EQ(plat::crc32_update_far(plat::CRC32_EMPTY, b.bytes, 7, 1000),
              plat::crc32_update(plat::CRC32_EMPTY, bytes.data() + 7, 1000));
    plat::mem_release(&b);
}

}  // namespace
