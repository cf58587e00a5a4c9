// The rename command on arbitrary archive bytes, the two names from the
// front of the input. A failed run leaves the file as it was; a renamed
// archive is still one.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qfz::enter_private_dir();
    qfz::Split sp = qfz::split_names(data, size, 3);
    if (!qfz::write_file(qfz::ARCHIVE, sp.rest, sp.rest_len)) std::abort();
    qfz::Run r;
    qfz::prepare(&r, true, sp.names, false);
    qb::Layout layout;
    plat::File* f = qfz::open_archive(&r.s, false, &layout);
    if (layout == qb::Layout::current) {
        const std::string before = qfz::read_file(qfz::ARCHIVE);
        int result = qb::rename_member(r.s, f);
        if (result != 0) qfz::require(qfz::read_file(qfz::ARCHIVE) == before);
        if (result == 0) qfz::require(qfz::is_current(false));
    } else {
        plat::file_close(f);
    }
    qfz::flush_console();
    qfz::clear_dir();
    return 0;
}
