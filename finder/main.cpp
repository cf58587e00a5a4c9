// wexbrill: finds the communication adapters fitted in the PC and returns
// the bit mask of what it found as its exit code.
#include "command.h"
#include "platform/process.h"

int main(int argc, char** argv) {
    plat::proc_start();
    plat::proc_exit(finder::run_finder(argc, argv));
}
