// One line of a table of qbtool's, built column by column: each column
// padded to its width, to the left or right, two spaces between columns,
// no spaces at the end of the line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/console.h"
#include "platform/format.h"

namespace qbt {

struct Row {
    char text[160];
    size_t n = 0;

    void add(const char* s, size_t width, bool right) {
        size_t len = std::strlen(s);
        size_t pad = len < width ? width - len : 0;
        if (n > 0) put(' ', 2);
        if (right) put(' ', pad);
        for (size_t i = 0; i < len && n + 1 < sizeof text; ++i) text[n++] = s[i];
        if (!right) put(' ', pad);
    }
    void put(char c, size_t k) {
        for (size_t i = 0; i < k && n + 1 < sizeof text; ++i) text[n++] = c;
    }
    // Ends the line with tail, of any length, as its last column.
    void print_then(const char* tail) {
        if (n > 0) put(' ', 2);
        plat::con_write(plat::Stream::out, text, n);
        plat::con_puts(plat::Stream::out, tail);
        plat::con_write(plat::Stream::out, "\n", 1);
        n = 0;
    }
    void print() {
        while (n > 0 && text[n - 1] == ' ') --n;
        text[n++] = '\n';
        plat::con_write(plat::Stream::out, text, n);
        n = 0;
    }
};

// p as "59%" in out (8 bytes).
inline const char* percent(int32_t p, char* out) {
    plat::fmt_format(out, 8, "%d%%", static_cast<int>(p));
    return out;
}

}  // namespace qbt
