// What a run of qbtool works in beyond its stack: one object, owned by the
// program's main and handed to the subcommand, so that no subcommand keeps
// its state in a static. A run has one subcommand; list, test and extract
// each take the members and the tree index from here.
#pragma once

#include <cstdint>

#include "archive/format/dir_cursor.h"
#include "block_array.h"
#include "extract.h"
#include "members.h"
#include "tool.h"
#include "tree.h"

namespace qbt {

// test: the data blocks of the records, put in offset order.
struct Blocks {
    BlockArray table;
    uint32_t count = 0;  // blocks in the table: the records of a size above 0
};

struct Workspace {
    Args args;            // the command line, its options taken out
    Members members;      // list, test, extract: the members in archive order
    Tree tree;            // list, test, extract: the archive's tree index, when it is read
    Blocks blocks;        // test
    ExtractRun extract;   // extract
    qb::DirCursor ahead;  // extract: the records of the members read ahead of their turn
};

}  // namespace qbt
