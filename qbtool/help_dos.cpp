// The DOS build's part of the help: what it cannot do there.
#include "tool.h"

namespace qbt {

// pack, add and delete are not listed among the commands: the lines below say why.
extern const char PACK_HELP[] = "";

const char* const TARGET_HELP[] = {
    "On the console, extract and test show their progress.\n",
    "pack, add and delete are not in this DOS build: the list of a whole\n",
    "tree does not fit the 64 KB of data a DOS program has; quilbox -u\n",
    "archives files here.\n",
    nullptr,
};

}  // namespace qbt
