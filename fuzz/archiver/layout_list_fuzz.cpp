// Layout detection and the list command on arbitrary file bytes.
#include "fuzz_support.h"

// Each input becomes the archive file, whose layout is detected on opening; the list command runs
// only when that layout is current, and otherwise the file is closed here.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qfz::enter_private_dir();
    if (!qfz::write_file(qfz::ARCHIVE, data, size)) std::abort();
    qfz::Run r;
    qfz::prepare(&r, false, {}, true);
    qb::Layout layout;
    plat::File* f = qfz::open_archive(&r.s, true, &layout);
    qfz::require(r.s.tail_fill <= qb::MAX_TAIL_FILL);
    if (layout == qb::Layout::current) {
        qb::list_members(r.s, f);
    } else {
        plat::file_close(f);
    }
    qfz::flush_console();
    qfz::clear_dir();
    return 0;
}
