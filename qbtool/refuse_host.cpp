// An extract's refusal on the host and Windows: qbtool's line on standard
// error, or the reporter of a library caller (the C interface's extract).
#include "extract.h"

namespace qbt {

void refuse(ExtractRun* r, const char* shown, const char* why) {
    if (r->hooks.reporter) {
        r->hooks.reporter->refused(shown, why);
    } else {
        progress_hide(&r->progress);
        complain(r->args->command, "%s: %s", shown, why);
    }
    ++r->refused;
}

}  // namespace qbt
