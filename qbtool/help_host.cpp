// The host's part of the help.
#include "tool.h"

namespace qbt {

extern const char PACK_HELP[] =
    "  pack [--dry-run] [--unique] [--store] [--no-backup] ARCHIVE DIR...\n"
    "      makes ARCHIVE of every file below the folders, in one pass, and reports\n"
    "      what it leaves out or renames; files that share a member name are all\n"
    "      stored unless --unique; --store keeps every member uncompressed;\n"
    "      --dry-run writes nothing; the old ARCHIVE becomes its .bak file unless\n"
    "      --no-backup\n";

const char* const TARGET_HELP[] = {
    "On a terminal, pack, extract and test show their progress on standard\n",
    "error. pack does not follow symbolic links.\n",
    nullptr,
};

}  // namespace qbt
