// Windows backend of the clock: the system's tick count.
#include "platform/clock.h"

#include "win.h"

namespace plat {

uint32_t clock_ms() { return static_cast<uint32_t>(GetTickCount64()); }

}  // namespace plat
