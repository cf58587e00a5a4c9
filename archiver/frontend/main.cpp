// quilbox, the source archiver.
#include "frontend/frontend.h"
#include "platform/process.h"

int main(int argc, char** argv) { plat::proc_exit(qb::run_quilbox(argc, argv)); }
