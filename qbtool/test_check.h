// What the two halves of qbtool test share: the run's count of problems
// and notes, and its lines. test.cpp checks the directory and the members;
// test_tree.cpp the files of a tree index, where the archive holds one.
#pragma once

#include <cstdint>

#include "progress.h"
#include "tool.h"

namespace qbt {

struct Tree;

struct Check {
    Progress progress;
    uint32_t problems = 0;
    uint32_t notes = 0;
    uint32_t data_end = 0;  // where the directory begins: every block lies before it
};

// A problem: one line, what it concerns (made safe to print: a member's
// name or a path) and the text.
void report_shown(Check* c, const char* what, const char* format, ...) __attribute__((format(printf, 3, 4)));

// Every entry of the tree t: the reader's refusals, members gone from the
// archive, and for each file every member's stored block against the
// CRC-32 the index holds of it, then its bytes (expanded) against its
// length and CRC-32. Each problem is a line naming the entry's path.
void test_tree(Check* c, OpenArchive* arc, const Tree& t);

}  // namespace qbt
