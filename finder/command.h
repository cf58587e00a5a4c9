// wexbrill's command and report: the help text, the screen report, the quiet
// run, and the return code that the probes build up.
#pragma once

#include <cstdint>

namespace finder {

// Bit mask of the devices found so far: 1 COM1, 2 COM2, 4 FORTE or IRMA II
// board, 8 IBM board, 16 IRMA board. 0 at program start; only a probe that
// finds its device adds to it. The program's exit code.
extern uint16_t rc;

// With a message, prints it between two line ends before and two after;
// with none (null), prints the help text.
void show_help(const char* message);

// Heading, then each device's line with "<Checking>" while its probe runs,
// overwritten by its answer, then the return code in decimal and hex.
void show_report();

// Runs the five probes and prints nothing.
void run_quiet();

// The whole run for the argument words argv[1] to argv[argc - 1]: only the
// first word counts, folded to lower case in place ("r" report, "q" quiet);
// none prints the help text, anything else a message, and neither probes.
// Returns rc.
uint16_t run_finder(int argc, char** argv);

}  // namespace finder
