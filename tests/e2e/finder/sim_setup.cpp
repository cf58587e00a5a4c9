// Sets up the simulated PC of wexbrill_sim before main runs: WEXBRILL_SIM
// names the devices present (see sim::Pc::configure), and WEXBRILL_SIM_LOG,
// when set, names a file that receives one line per bus access, and
// WEXBRILL_SIM_LOG_OUTPUT adds to each line the bytes written to standard
// output so far.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "sim_pc.h"

namespace {

struct SimSetup {
    SimSetup() {
        const char* devices = std::getenv("WEXBRILL_SIM");
        if (devices && !sim::pc().configure(devices)) {
            std::fprintf(stderr, "wexbrill_sim: unknown device in WEXBRILL_SIM: %s\n", devices);
            std::_Exit(99);
        }
        if (const char* log = std::getenv("WEXBRILL_SIM_LOG")) {
            sim::pc().log_fd = ::open(log, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644);
        }
        sim::pc().log_output_position = std::getenv("WEXBRILL_SIM_LOG_OUTPUT") != nullptr;
    }
} g_sim_setup;

}  // namespace
