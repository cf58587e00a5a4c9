// The backup (ArchiveNames::backup): the name every changing command gives
// the archive as it was (the rebuild renames the old archive to it), and the
// quick update's copy of the archive under that name, made before its first
// change.
#pragma once

#include <cstdint>

#include "archive/run/session.h"
#include "platform/files.h"

namespace qb {

// True when two DOS names differ at most in the case of letters and in the
// kind of separator: they name the same file.
bool same_dos_name(const char* a, const char* b);

// Copies the archive to its backup name through the command interpreter
// (plat::proc_copy_by_interpreter) or, where that runs nothing, byte for
// byte. A copy that is not as long as the archive is removed. A failure does
// not stop the update; it is reported (backup_failed).
void backup_by_copy(const Session& s, plat::File* archive);

}  // namespace qb
