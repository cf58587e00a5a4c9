// The files that belong to an archive while a command changes it: the
// archive itself, its backup and its scratch files. The update commands must
// never store one of them as a member: the archive would hold a copy of
// itself, and a later extract of everything would write that copy back.
#pragma once

#include "archive/run/session.h"
#include "platform/filesys.h"

namespace qb {

inline constexpr uint8_t OWN_FILE_KINDS = 4;  // the archive, its backup, the two scratch files

// The keys of those of the archive's own files that exist, taken once a run
// when none of them will appear or go before the last name is handled, so
// that a name then costs no more than its own key.
struct OwnFiles {
    plat::FileKey key[OWN_FILE_KINDS];
    bool present[OWN_FILE_KINDS] = {};
};

void find_own_files(const Session& s, OwnFiles* own);

// True when key is that of one of own's files, or may be on a system whose
// keys do not tell files apart: only own_file_kind can then say which.
bool may_be_own(const OwnFiles& own, const plat::FileKey& key);

// Which of own the file of the given key, named name, is, however the name
// is spelt (a second name included): its index in OwnFiles, or -1 for none.
int8_t own_file_kind(const Session& s, const OwnFiles& own, const plat::FileKey& key, const char* name);

// Reports that name, the own file of that kind, was not added.
void report_own_file(const Session& s, const char* name, int8_t kind);

}  // namespace qb
