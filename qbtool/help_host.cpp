// The host's part of the help.
#include "tool.h"

namespace qbt {

const char* const TARGET_HELP[] = {
    "On a terminal, pack, extract and test show their progress on standard\n",
    "error. pack does not follow symbolic links.\n",
    nullptr,
};

}  // namespace qbt
