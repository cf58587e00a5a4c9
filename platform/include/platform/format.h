// The one formatter of every program, so that the same bytes come out on every
// target. It knows %s, %d, %u, %x (lower case), %c and %%; no widths.
#pragma once

#include <cstdarg>
#include <cstddef>

namespace plat {

// Formats into out (capacity cap, at least 1) and always terminates it.
// Returns the length the full text would have; a result of cap or more means
// the text was cut.
size_t fmt_vformat(char* out, size_t cap, const char* format, va_list args);
size_t fmt_format(char* out, size_t cap, const char* format, ...) __attribute__((format(printf, 3, 4)));

}  // namespace plat
