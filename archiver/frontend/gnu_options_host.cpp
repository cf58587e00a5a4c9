// The host's --help and --version, which Linux users try first.
#include <cstring>

#include "frontend/frontend.h"
#include "platform/console.h"

namespace qb {

bool answer_gnu_option(const char* arg, int* exit_code) {
    if (std::strcmp(arg, "--help") == 0) {
        print_usage();
    } else if (std::strcmp(arg, "--version") == 0) {
        plat::con_puts(plat::Stream::out, "quilbox " QB_VERSION "\n" QB_COPYRIGHT "\n" QB_LICENCE "\n");
    } else {
        return false;
    }
    *exit_code = 0;
    return true;
}

}  // namespace qb
