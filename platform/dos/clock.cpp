// DOS backend of the clock: the time of day (2Ch), to the hundredth of a
// second; it wraps at midnight, which only a progress display notices.
#include "platform/clock.h"

#include "dos.h"

namespace plat {

uint32_t clock_ms() {
    dos::Regs r = dos::regs(0x2C00);
    dos::call(r);
    uint32_t hours = r.cx >> 8, minutes = r.cx & 0xFF, seconds = r.dx >> 8, hundredths = r.dx & 0xFF;
    return ((hours * 60 + minutes) * 60 + seconds) * 1000 + hundredths * 10;
}

}  // namespace plat
