// Code page 437 to UTF-8, for the host console.
#pragma once

#include <cstddef>
#include <cstdint>

namespace plat::host {

// Writes the UTF-8 form of the code page 437 byte c into out (room for 3
// bytes) and returns its length: 1 for bytes up to 0x7F, 2 or 3 above.
size_t cp437_to_utf8(uint8_t c, char* out);

}  // namespace plat::host
