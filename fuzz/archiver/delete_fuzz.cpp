// The delete command on arbitrary archive bytes, names from the front of the
// input. Whatever the bytes, the archive afterwards is the old file or a
// well-formed new archive.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qfz::enter_private_dir();
    qfz::Split sp = qfz::split_names(data, size, 3);
    if (!qfz::write_file(qfz::ARCHIVE, sp.rest, sp.rest_len)) std::abort();
    qfz::Run r;
    qfz::prepare(&r, true, sp.names, true);
    qb::Layout layout;
    plat::File* f = qfz::open_archive(&r.s, false, &layout);
    if (layout == qb::Layout::current) {
        const std::string before = qfz::read_file(qfz::ARCHIVE);
        qb::delete_members(r.s, f);
        const std::string after = qfz::read_file(qfz::ARCHIVE);
        qfz::require(after == before || qfz::is_current(true));
        qfz::require(qfz::no_scratch_files());
    } else {
        plat::file_close(f);
    }
    qfz::flush_console();
    qfz::clear_dir();
    return 0;
}
