// quilbox's front end: the option group, the title and usage text, and the
// run of one command.
#pragma once

#include "archive/session.h"

namespace qb {

// Parses argument 1 into the command letter and the flags of s. Returns the
// command letter, or -1 after printing an error.
int parse_options(const char* arg, Session* s);

void print_title();
void print_usage();

// The whole run of quilbox; returns the exit code.
int run_quilbox(int argc, char** argv);

}  // namespace qb
