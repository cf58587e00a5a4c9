// The table form of the CRC-32, which the DOS build links, gives zlib's
// values over lengths around its loop's ends and from every start.
#include <gtest/gtest.h>
#include <zlib.h>

#include <vector>

#include "platform/checksum.h"

namespace {

TEST(Crc32Table, AgreesWithZlib) {
    std::vector<uint8_t> bytes(5000);
    uint32_t s = 7;
    for (auto& b : bytes) b = static_cast<uint8_t>((s = s * 1103515245 + 12345) >> 16);
    for (size_t start : {size_t{0}, size_t{1}, size_t{3}}) {
        for (size_t n : {size_t{0}, size_t{1}, size_t{2}, size_t{255}, size_t{256}, size_t{4096}}) {
            uint32_t want = static_cast<uint32_t>(crc32(0, bytes.data() + start, static_cast<uInt>(n)));
            EXPECT_EQ(plat::crc32_update(plat::CRC32_EMPTY, bytes.data() + start, n), want) << start << "+" << n;
        }
    }
    uint32_t part = plat::crc32_update(plat::CRC32_EMPTY, bytes.data(), 1234);
    EXPECT_EQ(plat::crc32_update(part, bytes.data() + 1234, bytes.size() - 1234),
              static_cast<uint32_t>(crc32(0, bytes.data(), static_cast<uInt>(bytes.size()))));
}

}  // namespace
