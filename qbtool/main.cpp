// qbtool: list, test, extract and pack quilbox archives.
#include "platform/process.h"
#include "tool.h"

int main(int argc, char** argv) {
    plat::proc_start();
    plat::proc_exit(qbt::run_qbtool(argc, argv));
}
