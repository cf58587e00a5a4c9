// The tables a run of quilbox works in beyond its stack: one object, owned
// by the program's main and handed to every command in its Session, so that
// no command keeps storage of its own between or across runs.
#pragma once

#include "archive/run/cuts.h"
#include "archive/run/name_list.h"

namespace qb {

struct Workspace {
    NameList names;  // the names the command works on
    Cuts cuts;       // the member data the quick update cuts out
};

}  // namespace qb
