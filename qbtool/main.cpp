// qbtool: list, test, extract and pack quilbox archives.
#include "platform/process.h"
#include "workspace.h"

int main(int argc, char** argv) {
    plat::proc_start();
    static qbt::Workspace workspace;  // kept out of the stack, which the DOS build has little of
    plat::proc_exit(qbt::run_qbtool(argc, argv, &workspace));
}
