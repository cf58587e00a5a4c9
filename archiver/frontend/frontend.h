// quilbox's front end: the option group, the title and usage text, the
// archive's names, and the run of one command.
#pragma once

#include "archive/session.h"

namespace qb {

// Parses argument 1 into the command letter and the flags of s. Returns the
// command letter, or -1 after printing an error.
int parse_options(const char* arg, Session* s);

void print_title();
void print_usage();

// --help or --version as the whole command line: prints the usage or the
// version, copyright and licence on standard output, sets *exit_code to 0
// and returns true. False for any other argument, and for every argument in
// the DOS build, whose command line has no such words.
bool answer_gnu_option(const char* arg, int* exit_code);

// Sets archive_path (".arc" added when the argument holds no dot) and
// archive_dir. False when the path would exceed 63 characters.
bool set_archive_path(const char* arg, Session* s);

// For a command that writes beside the archive: when archive_path is a
// symbolic link, archive_path and archive_dir are set to name the file it
// leads to, so that the new archive replaces that file, the scratch files
// and the backup are made beside it, and the link stays. False when that
// name would exceed 63 characters.
bool follow_archive_link(Session* s);

// The whole run of quilbox; returns the exit code.
int run_quilbox(int argc, char** argv);

}  // namespace qb
