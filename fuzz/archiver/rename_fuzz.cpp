// The rename command on arbitrary archive bytes, the two names from the
// front of the input.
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
        const std::string after = qfz::read_file(qfz::ARCHIVE);
        // A failed run leaves the file as it was; a renamed archive is still
        // one (fill bytes after its trailer are dropped, nothing else).
        if (result != 0) qfz::require(after == before);
        if (result == 0) qfz::require(qfz::is_archive(qfz::ARCHIVE));
    } else {
        plat::file_close(f);
    }
    qfz::flush_console();
    qfz::clear_dir();
    return 0;
}
