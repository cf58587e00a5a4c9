// quilbox, the source archiver.
#include "archive/run/workspace.h"
#include "frontend/frontend.h"
#include "platform/process.h"

int main(int argc, char** argv) {
    plat::proc_start();
    static qb::Workspace workspace;  // kept out of the stack, which the DOS build has little of
    plat::proc_exit(qb::run_quilbox(argc, argv, &workspace));
}
