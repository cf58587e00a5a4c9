// A file of the name list classified, read and packed ahead of its turn: the
// entry the update and the quick update read ahead (prefetcher.h).
#pragma once

#include "archive/classify.h"
#include "archive/member_packer.h"

namespace qb {

struct FileAhead {
    FileCheck check;    // its verdict, one that reaches the packer (check.f closed)
    bool held = false;  // pack holds the file's bytes: the turn takes them, and check, from here
    PackAhead pack;

    void drop() {
        if (held) drop_pack(&pack);
        held = false;
    }
};

}  // namespace qb
