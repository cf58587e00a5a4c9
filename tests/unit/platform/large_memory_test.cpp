// Large blocks: growth keeps the bytes held and zeros the new ones, an
// append lands after them, a request past what the heap gives leaves the
// block as it was.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "platform/large_memory.h"

namespace {

TEST(LargeMemory, GrowsPastABlockKeepingItsBytes) {
    plat::LargeBlock b;
    ASSERT_TRUE(plat::large_append(&b, "abc", 3));
    ASSERT_TRUE(plat::large_resize(&b, 200000));
    EXPECT_EQ(std::memcmp(b.bytes, "abc", 3), 0);
    for (size_t i = 3; i < b.size; ++i) ASSERT_EQ(b.bytes[i], 0) << "byte " << i;
    ASSERT_TRUE(plat::large_resize(&b, 2));
    ASSERT_TRUE(plat::large_append(&b, "xyz", 3));
    EXPECT_EQ(b.size, 5u);
    EXPECT_EQ(std::memcmp(b.bytes, "abxyz", 5), 0);
    ASSERT_TRUE(plat::large_resize(&b, 6));
    EXPECT_EQ(b.bytes[5], 0) << "a byte given back and taken again is zero";

    uint8_t* before = b.bytes;
    EXPECT_FALSE(plat::large_reserve(&b, size_t{1} << 40));
    EXPECT_FALSE(plat::large_resize(&b, size_t{1} << 40));
    EXPECT_EQ(b.bytes, before);
    EXPECT_EQ(b.size, 6u);
    plat::large_release(&b);
    EXPECT_EQ(b.bytes, nullptr);
    EXPECT_EQ(b.capacity, 0u);
    plat::large_release(&b);
}

}  // namespace
