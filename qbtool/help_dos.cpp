// The DOS build's part of the help: what it cannot do there.
#include "tool.h"

namespace qbt {

// pack is not listed among the commands: the lines below say why.
extern const char PACK_HELP[] = "";

const char* const TARGET_HELP[] = {
    "On the console, extract and test show their progress.\n",
    "pack is not in this DOS build: its list of a whole tree does not fit\n",
    "the 64 KB of data a DOS program has; quilbox -u archives files here.\n",
    nullptr,
};

}  // namespace qbt
