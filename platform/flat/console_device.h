// What a console backend whose memory is flat (the host, Windows) gives the
// buffered console they share (flat/buffered_console.cpp): the raw writes
// and reads of its standard streams and whether a stream is a terminal.
#pragma once

#include <cstddef>

#include "platform/console.h"

namespace plat::common {

// Writes the n bytes to the stream as they are, following up short writes.
// False when not all of them went out.
bool con_put_bytes(Stream s, const char* p, size_t n);

// Writes n bytes of the programs' text: on a terminal in the characters it
// shows, elsewhere as they are. Errors are not reported.
void con_put_text(Stream s, const char* p, size_t n);

// True when the stream goes to a terminal; the backend looks only once.
bool con_to_terminal(Stream s);

// Reads up to cap bytes of standard input into buf. Returns the count; 0 at
// its end or on an error.
size_t con_read_input(char* buf, size_t cap);

// Forgets what was read ahead of standard input and that its end was seen
// (for a harness that puts a new standard input in place).
void con_forget_input();

}  // namespace plat::common
