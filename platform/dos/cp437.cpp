// DOS backend of code page 437 output: the PC's console is code page 437,
// so the bytes go out as they are.
#include "platform/codepage.h"

namespace plat {

void con_write_cp437(Stream s, const char* bytes, size_t n) { con_write(s, bytes, n); }

}  // namespace plat
