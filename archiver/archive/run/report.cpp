// report of report.h.
#include "archive/run/report.h"

namespace qb {

void report(Reporter* r, Event e, ...) {
    if (!r) return;
    va_list args;
    va_start(args, e);
    r->report(e, args);
    va_end(args);
}

}  // namespace qb
