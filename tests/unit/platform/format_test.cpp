// The message formatter: every conversion the programs use, and cutting.
#include <gtest/gtest.h>

#include "platform/format.h"

namespace {

// Formats into a local buffer and returns a copy, so each case compares a whole string; results
// must stay under 128 bytes, as the length that would reveal a cut is dropped.
std::string f(const char* format, auto... args) {
    char buf[128];
    plat::fmt_format(buf, sizeof buf, format, args...);
    return buf;
}

TEST(Format, Conversions) {
    EXPECT_EQ(f("\nFile %s not found in %s", "a.c", "lib.arc"), "\nFile a.c not found in lib.arc");
    EXPECT_EQ(f("%d", 0), "0");
    EXPECT_EQ(f("%d", -1), "-1");
    EXPECT_EQ(f("%d", 512), "512");
    // 2147483648 does not fit an int, so the lowest value is computed to stay an int for %d.
    EXPECT_EQ(f("%d", -2147483647 - 1), "-2147483648");
    EXPECT_EQ(f("%u", 4294967295u), "4294967295");
    EXPECT_EQ(f(" (rc = %d = %xH) ", 31, 31), " (rc = 31 = 1fH) ");
    EXPECT_EQ(f("%x", 0), "0");
    EXPECT_EQ(f("Error, invalid option: %c\n", '?'), "Error, invalid option: ?\n");
    EXPECT_EQ(f("100%%"), "100%");
}

TEST(Format, CutsAtCapacityAndReportsFullLength) {
    char buf[5];
    size_t n = plat::fmt_format(buf, sizeof buf, "%s", "abcdefgh");
    // The uncut length, so n >= sizeof buf (8 >= 5) tells a cut; four characters and the
    // terminator fit.
    EXPECT_EQ(n, 8u);
    EXPECT_STREQ(buf, "abcd");
}

}  // namespace
