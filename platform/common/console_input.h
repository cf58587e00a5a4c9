// What each target's console backend gives the console code that is the
// same on every target (common/console.cpp).
#pragma once

namespace plat {

// The next byte of standard input, or -1 at its end.
int con_next_input_byte();

}  // namespace plat
