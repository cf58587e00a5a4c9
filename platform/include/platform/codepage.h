// Text in code page 437, the character set of the PC's screen: box-drawing
// characters and accented letters above 0x7F.
#pragma once

#include <cstddef>

#include "platform/console.h"

namespace plat {

// Writes code page 437 text to the console. Where the console takes code
// page 437 the bytes go out as they are; on a UTF-8 console each byte above
// 0x7F goes out as the UTF-8 form of its character. Bytes up to 0x7F are the
// same in both.
void con_write_cp437(Stream s, const char* bytes, size_t n);

}  // namespace plat
