// qbtool pack, add and delete in the DOS build: not there (see help_dos.cpp).
#include "tool.h"

namespace qbt {

int run_pack(const Args& a, Workspace*) {
    complain(a.command, "%s", "not in this DOS build; quilbox -u archives files here");
    return EXIT_USAGE;
}

int run_add(const Args& a, Workspace* w) { return run_pack(a, w); }

int run_delete(const Args& a, Workspace*) {
    complain(a.command, "%s", "not in this DOS build; quilbox -d deletes members here");
    return EXIT_USAGE;
}

}  // namespace qbt
