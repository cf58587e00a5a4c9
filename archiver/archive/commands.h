// The command handlers. Each takes the front end's settled state and the
// open archive (null for u and t on a new archive), closes the archive,
// reports what it does to s.reporter, and returns the exit code: 0 when
// something was done, else 8.
#pragma once

#include "archive/session.h"
#include "platform/files.h"

namespace qb {

int list_members(const Session& s, plat::File* archive);     // l, m
int update_archive(const Session& s, plat::File* archive);   // u
int extract_members(const Session& s, plat::File* archive);  // x
int delete_members(const Session& s, plat::File* archive);   // d
int rename_member(const Session& s, plat::File* archive);    // v
int quick_update(const Session& s, plat::File* archive);     // t
int convert_archive(const Session& s, plat::File* archive);  // c

}  // namespace qb
