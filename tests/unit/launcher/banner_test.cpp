// The banner as code page 437 bytes, and the host console's conversion of
// code page 437 to UTF-8.
#include <gtest/gtest.h>
#include <iconv.h>

#include <string>

#include "banner.h"
#include "cp437.h"
#include "e2e.h"

namespace {

// Checks the banner table byte for byte against a drawing put together from runs of bytes and
// blanks, and the conversion of single code page 437 bytes to UTF-8 against what iconv gives for
// the same byte.
std::string b(int byte, size_t count = 1) { return std::string(count, static_cast<char>(byte)); }
std::string blanks(size_t count) { return std::string(count, ' '); }

TEST(Banner, LinesAreTheCodePage437Drawing) {
    const std::string v = b(0xBA);  // ║
    // Every row is 62 bytes, a border on each side of 60 columns; the company row fills them as 24
    // + 12 + 24.
    const std::string expected[tavik::BANNER_LINE_COUNT] = {
        b(0xC9) + b(0xCD, 60) + b(0xBB),
        v + blanks(24) + "Talvora Inc." + blanks(24) + v,
        v + blanks(60) + v,
        v + blanks(12) + b(0xDA) + b(0xC4, 33) + b(0xBF) + blanks(13) + v,
        v + blanks(12) + b(0xB3) + blanks(14) + "Tavik" + blanks(14) + b(0xB3) + blanks(13) + v,
        v + blanks(12) + b(0xB3) + blanks(11) + "Version 6.10" + blanks(10) + b(0xB3) + blanks(13) + v,
        v + blanks(12) + b(0xC0) + b(0xC4, 33) + b(0xD9) + blanks(13) + v,
        v + blanks(60) + v,
        v + blanks(12) + "(C) Copyright Talvora Inc. 1986-1990" + blanks(12) + v,
        b(0xC8) + b(0xCD, 60) + b(0xBC),
    };
    for (int i = 0; i < tavik::BANNER_LINE_COUNT; ++i) {
        EXPECT_EQ(std::string(tavik::BANNER[i].text), expected[i])
            << "line " << i + 1 << ": " << tsup::show(tavik::BANNER[i].text);
    }
}

TEST(Cp437, EveryByteConvertsAsTheSystemConverterDoes) {
    iconv_t cd = iconv_open("UTF-8", "CP437");
    if (cd == reinterpret_cast<iconv_t>(-1)) GTEST_SKIP() << "the system has no code page 437 converter";
    for (int c = 0x20; c <= 0xFF; ++c) {
        char in = static_cast<char>(c);
        char want[8];
        char* in_p = &in;
        size_t in_left = 1;
        char* out_p = want;
        size_t out_left = sizeof want;
        ASSERT_NE(iconv(cd, &in_p, &in_left, &out_p, &out_left), static_cast<size_t>(-1)) << c;
        // Three bytes are enough, since no code page 437 character lies above U+FFFF; a terminator
        // would not fit, so the length comes from n.
        char got[3];
        size_t n = plat::host::cp437_to_utf8(static_cast<uint8_t>(c), got);
        // iconv lowers out_left by what it wrote: 0xBA becomes E2 95 91, which leaves 5 of 8 and
        // so a length of 3.
        EXPECT_EQ(std::string(got, n), std::string(want, sizeof want - out_left)) << "byte 0x" << std::hex << c;
    }
    iconv_close(cd);
}

}  // namespace
