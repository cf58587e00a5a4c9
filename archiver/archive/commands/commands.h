// The command handlers. Each takes the front end's settled state and the
// open archive (null for u and t on a new archive), closes the archive,
// reports what it does to s.reporter, and returns the exit code: EXIT_OK
// when something was done, else EXIT_FAILED.
#pragma once

#include "archive/run/session.h"
#include "platform/files.h"

namespace qb {

// quilbox's exit codes.
inline constexpr int EXIT_OK = 0;            // the command did what it was asked, or some of it
inline constexpr int EXIT_USAGE_SHOWN = 2;   // no arguments: the title and the usage were shown
inline constexpr int EXIT_COMMAND_LINE = 4;  // a command-line error, no archive for a command that needs
                                             // one, or a name list that cannot be built
inline constexpr int EXIT_FAILED = 8;        // not an archive, the wrong layout, or the command failed

int list_members(const Session& s, plat::File* archive);     // l, m
int update_archive(const Session& s, plat::File* archive);   // u
int extract_members(const Session& s, plat::File* archive);  // x
int delete_members(const Session& s, plat::File* archive);   // d
int rename_member(const Session& s, plat::File* archive);    // v
int quick_update(const Session& s, plat::File* archive);     // t
int convert_archive(const Session& s, plat::File* archive);  // c

}  // namespace qb
