// The files that belong to an archive while a command changes it: the
// archive itself, its backup and its scratch files. The update commands must
// never store one of them as a member: the archive would hold a copy of
// itself, and a later extract of everything would write that copy back.
#pragma once

#include "archive/session.h"

namespace qb {

// True when name leads to the archive, its backup or one of its scratch
// files, however it is spelt (a second name included); the caller skips
// it. Unless quiet, one line on standard error says which it is.
bool skip_own_file(const Session& s, const char* name);

}  // namespace qb
