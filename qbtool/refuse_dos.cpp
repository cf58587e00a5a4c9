// An extract's refusal on DOS: qbtool's line on standard error.
#include "extract.h"

namespace qbt {

void refuse(ExtractRun* r, const char* shown, const char* why) {
    progress_hide(&r->progress);
    complain(r->args->command, "%s: %s", shown, why);
    ++r->refused;
}

}  // namespace qbt
