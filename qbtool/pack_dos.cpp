// qbtool pack in the DOS build: not there (see help_dos.cpp).
#include "tool.h"

namespace qbt {

int run_pack(const Args& a) {
    complain(a.command, "%s", "not in this DOS build; quilbox -u archives files here");
    return EXIT_USAGE;
}

}  // namespace qbt
