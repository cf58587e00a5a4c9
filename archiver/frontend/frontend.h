// quilbox's front end: the option group, the title and usage text, and the
// run of one command.
#pragma once

#include "archive/run/session.h"
#include "frontend/quilbox_reporter.h"

namespace qb {

// Parses argument 1 into the command letter and the flags of s. Returns the
// command letter, or -1 after says told what is wrong.
int parse_options(const char* arg, Session* s, QuilboxReporter* says);

void print_usage();

// --help or --version as the whole command line: prints the usage or the
// version, copyright and licence on standard output, sets *exit_code to 0
// and returns true. False for any other argument, and for every argument in
// the DOS build, whose command line has no such words.
bool answer_gnu_option(const char* arg, int* exit_code);

// The whole run of quilbox, in the caller's workspace; returns the exit code.
int run_quilbox(int argc, char** argv, Workspace* work);

}  // namespace qb
