// The product banner, kept once, in code page 437: a double-line frame of 60
// inner columns around the maker's name, an inner single-line box with the
// product and its version, and the maker's notice.
#pragma once

#include <cstdint>

namespace tavik {

inline constexpr uint16_t BANNER_LINE_COUNT = 10;
inline constexpr uint16_t BANNER_WIDTH = 62;  // characters (and bytes) in each line
inline constexpr uint16_t FRAME_INNER = BANNER_WIDTH - 2;

inline constexpr char LOADING_LINE[] = "Loading Tavik, please wait...";
inline constexpr char MAKER_NOTICE[] = "(C) Copyright Talvora Inc. 1986-1990";

struct BannerLine {
    char text[BANNER_WIDTH + 1];  // NUL-terminated
};

// The ten lines; each is checked at compile time to be BANNER_WIDTH long.
extern const BannerLine BANNER[BANNER_LINE_COUNT];

// Writes the banner and the loading line to standard output: each banner
// line after a line end, an empty line, the loading line and one more empty
// line.
void show_banner();

}  // namespace tavik
