// DOS backend of interrupt.h: Ctrl-Break is left to the kernel, which ends
// the program as it always does; no name is removed and no line printed.
#include "platform/interrupt.h"

namespace plat {

void interrupt_track(const char*) {}
void interrupt_untrack(const char*) {}
void interrupt_set_line(const char*) {}
void interrupt_hold() {}

}  // namespace plat
