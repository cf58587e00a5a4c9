// The banner's lines, built at compile time from runs of one character and
// texts, so that each line reads as its layout: frame, blanks, box, blanks,
// frame.
#include "banner.h"

#include <initializer_list>

#include "platform/codepage.h"
#include "platform/console.h"
#include "platform/format.h"

namespace tavik {
namespace {

// Box-drawing characters of code page 437.
namespace box {
constexpr char DOUBLE_TOP_LEFT = '\xC9';      // ╔
constexpr char DOUBLE_TOP_RIGHT = '\xBB';     // ╗
constexpr char DOUBLE_BOTTOM_LEFT = '\xC8';   // ╚
constexpr char DOUBLE_BOTTOM_RIGHT = '\xBC';  // ╝
constexpr char DOUBLE_HORIZONTAL = '\xCD';    // ═
constexpr char DOUBLE_VERTICAL = '\xBA';      // ║
constexpr char SINGLE_TOP_LEFT = '\xDA';      // ┌
constexpr char SINGLE_TOP_RIGHT = '\xBF';     // ┐
constexpr char SINGLE_BOTTOM_LEFT = '\xC0';   // └
constexpr char SINGLE_BOTTOM_RIGHT = '\xD9';  // ┘
constexpr char SINGLE_HORIZONTAL = '\xC4';    // ─
constexpr char SINGLE_VERTICAL = '\xB3';      // │
}  // namespace box

// One piece of a line: `count` copies of `c`, or a text.
// (A flag, not a null test of `text`: the sanitizer build does not take the
// address of a named constant as a constant expression.)
struct Piece {
    bool is_text;
    char c;
    uint16_t count;
    const char* text;
};

constexpr Piece rep(char c, uint16_t count) { return {false, c, count, ""}; }
constexpr Piece one(char c) { return {false, c, 1, ""}; }
constexpr Piece txt(const char* text) { return {true, 0, 0, text}; }

constexpr uint16_t text_length(const char* s) {
    uint16_t n = 0;
    while (s[n]) ++n;
    return n;
}

// The pieces in order. A line that would not fit stops the compile.
constexpr BannerLine line(std::initializer_list<Piece> pieces) {
    BannerLine l{};
    uint16_t at = 0;
    for (const Piece& p : pieces) {
        if (p.is_text) {
            for (const char* s = p.text; *s; ++s) l.text[at++] = *s;
        } else {
            for (uint16_t i = 0; i < p.count; ++i) l.text[at++] = p.c;
        }
    }
    l.text[at] = '\0';
    return l;
}

// A text centred between the sides of the double frame; an odd blank goes to
// the right.
constexpr BannerLine framed_centred(const char* text) {
    uint16_t left = static_cast<uint16_t>((FRAME_INNER - text_length(text)) / 2);
    uint16_t right = static_cast<uint16_t>(FRAME_INNER - text_length(text) - left);
    return line({one(box::DOUBLE_VERTICAL), rep(' ', left), txt(text), rep(' ', right), one(box::DOUBLE_VERTICAL)});
}

using namespace box;

}  // namespace

constexpr BannerLine BANNER[BANNER_LINE_COUNT] = {
    line({one(DOUBLE_TOP_LEFT), rep(DOUBLE_HORIZONTAL, 60), one(DOUBLE_TOP_RIGHT)}),
    framed_centred("Talvora Inc."),
    framed_centred(""),
    line({one(DOUBLE_VERTICAL), rep(' ', 12), one(SINGLE_TOP_LEFT), rep(SINGLE_HORIZONTAL, 33), one(SINGLE_TOP_RIGHT),
          rep(' ', 13), one(DOUBLE_VERTICAL)}),
    line({one(DOUBLE_VERTICAL), rep(' ', 12), one(SINGLE_VERTICAL), rep(' ', 14), txt("Tavik"), rep(' ', 14),
          one(SINGLE_VERTICAL), rep(' ', 13), one(DOUBLE_VERTICAL)}),
    line({one(DOUBLE_VERTICAL), rep(' ', 12), one(SINGLE_VERTICAL), rep(' ', 11), txt("Version 6.10"), rep(' ', 10),
          one(SINGLE_VERTICAL), rep(' ', 13), one(DOUBLE_VERTICAL)}),
    line({one(DOUBLE_VERTICAL), rep(' ', 12), one(SINGLE_BOTTOM_LEFT), rep(SINGLE_HORIZONTAL, 33),
          one(SINGLE_BOTTOM_RIGHT), rep(' ', 13), one(DOUBLE_VERTICAL)}),
    framed_centred(""),
    framed_centred(MAKER_NOTICE),
    line({one(DOUBLE_BOTTOM_LEFT), rep(DOUBLE_HORIZONTAL, 60), one(DOUBLE_BOTTOM_RIGHT)}),
};

namespace {

constexpr bool all_lines_full_width() {
    for (const BannerLine& l : BANNER) {
        if (text_length(l.text) != BANNER_WIDTH) return false;
    }
    return true;
}
static_assert(all_lines_full_width(), "every banner line is BANNER_WIDTH characters");

}  // namespace

void show_banner() {
    // Ten lines of 62 bytes and the loading line, with their line ends.
    char text[BANNER_LINE_COUNT * (BANNER_WIDTH + 1) + sizeof LOADING_LINE + 8];
    size_t n = plat::fmt_format(text, sizeof text, "\n%s\n%s\n%s\n%s\n%s\n%s\n%s\n%s\n%s\n%s\n\n%s\n\n", BANNER[0].text,
                                BANNER[1].text, BANNER[2].text, BANNER[3].text, BANNER[4].text, BANNER[5].text,
                                BANNER[6].text, BANNER[7].text, BANNER[8].text, BANNER[9].text, LOADING_LINE);
    plat::con_write_cp437(plat::Stream::out, text, n < sizeof text ? n : sizeof text - 1);
}

}  // namespace tavik
