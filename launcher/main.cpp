// tavik: the emulator's launcher. When the emulator is resident it tells the
// user how to return to it; otherwise it shows the banner and puts TAVIK.EXE
// in its own place, handing on every argument.
#include "banner.h"
#include "platform/console.h"
#include "platform/process.h"
#include "residency.h"
#include "start.h"

int main(int argc, char** argv) {
    plat::proc_start();
    if (tavik::emulator_resident()) {
        plat::con_puts(plat::Stream::out, "\nTavik is already in memory, type EXIT and press Enter to return.\n");
        plat::proc_exit(0);
    }
    tavik::show_banner();
    int count = argc > 0 ? argc - 1 : 0;
    plat::ExecError error = tavik::start_emulator(count, argv + 1);
    // The start came back, so it failed; the launcher still ends by itself.
    plat::con_printf(plat::Stream::err, "%s: %s\n", tavik::ERROR_PREFIX, tavik::exec_error_text(error));
    plat::proc_exit(0);
}
