// The console: standard output and standard error as byte streams, and
// standard input line by line. Bytes are written exactly as given; on the
// host a line end is "\n".
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "platform/memory.h"

namespace plat {

enum class Stream : uint8_t { out, err };

// Writes n bytes. Output errors are not reported: the programs have nowhere
// better to report them.
void con_write(Stream s, const char* bytes, size_t n);
void con_puts(Stream s, const char* text);

// Writes n bytes of a block exactly as they are, with no line-end
// conversion on any target (member data sent to standard output), after
// everything written before. Unlike messages, data that did not all go out
// is reported: false.
bool con_write_data(Stream s, FarBytes bytes, uint16_t n);

// Writes a message built by the formatter (format.h): %s, %d, %u, %x, %c.
void con_printf(Stream s, const char* format, ...) __attribute__((format(printf, 2, 3)));
void con_vprintf(Stream s, const char* format, va_list args);

// True when the stream goes to a terminal (never on targets that cannot tell).
bool con_is_terminal(Stream s);

// Hands everything written so far to the system.
void con_flush(Stream s);

enum class LineResult : uint8_t { ok, end_of_input, too_long };

// Reads one line of standard input into buf (capacity cap, at least 1),
// without its line end (a "\r" before the "\n" is also dropped), and
// terminates it. A line of cap or more characters is consumed whole and
// reported as too_long, with buf holding its first cap - 1 characters. A last
// line without a line end is a line. end_of_input leaves buf empty.
LineResult con_read_line(char* buf, size_t cap, size_t* length);

}  // namespace plat
