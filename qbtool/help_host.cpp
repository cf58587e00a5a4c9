// The host's part of the help.
#include "tool.h"

namespace qbt {

// Two blocks of help text for the host build, under the same names the DOS build defines, so a
// program links one of the two files. PACK_HELP is a single string joined from adjacent literals,
// each carrying its own line break, while TARGET_HELP is a list of lines ended by a null pointer.
extern const char PACK_HELP[] =
    "  pack [-q] [-v] [--files-from=FILE] [--store] [--no-backup] ARCHIVE PATH...\n"
    "      makes ARCHIVE of the files, folders and symbolic links at and below the\n"
    "      paths (and those FILE lists, one a line; - for standard input), with an\n"
    "      index of their paths, modes and times; over an archive with an index,\n"
    "      unchanged files keep their members, and an archive that is up to date\n"
    "      is left as it is; -q prints no summary, -v names each file; --store\n"
    "      keeps every member uncompressed; the old ARCHIVE becomes its .bak file\n"
    "      unless --no-backup\n"
    "  pack --flat [--dry-run] [--unique] [--store] [--no-backup] ARCHIVE DIR...\n"
    "      makes ARCHIVE of every file below the folders with no index, and reports\n"
    "      what it leaves out or renames; files that share a member name are all\n"
    "      stored unless --unique; --dry-run writes nothing\n"
    "  add [-q] [-v] [--store] [--no-backup] ARCHIVE PATH...\n"
    "      adds the files and folders to ARCHIVE, replacing what it holds at those\n"
    "      paths, and keeps the rest\n"
    "  delete [-q] [--no-backup] ARCHIVE SELECTOR...\n"
    "      removes from ARCHIVE the paths, the folders with everything below them,\n"
    "      and what the patterns match\n";

// The null entry marks the end, so a new line of text goes before it. One sentence may run over
// two entries, as here.
const char* const TARGET_HELP[] = {
    "On a terminal, pack, extract and test show their progress on standard\n",
    "error. pack records symbolic links and never follows them.\n",
    nullptr,
};

}  // namespace qbt
