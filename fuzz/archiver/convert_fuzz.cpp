// The convert command on arbitrary old-layout bytes (the input is put after
// the old layout's mark, so that most inputs reach the converter): it either
// refuses them and leaves them as they were, or installs a current-layout
// archive; no scratch file is left either way.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qfz::enter_private_dir();
    std::string bytes = qb::OLD_MARK;
    bytes.append(reinterpret_cast<const char*>(data), size);
    if (!qfz::write_file(qfz::ARCHIVE, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())) std::abort();
    qfz::Run r;
    qfz::prepare(&r, true, {}, true);
    qb::Layout layout;
    plat::File* f = qfz::open_archive(&r.s, false, &layout);
    if (layout == qb::Layout::old) {
        int result = qb::convert_archive(r.s, f);
        if (result == 0) {
            qfz::require(qfz::is_current(true));
        } else {
            qfz::require(qfz::read_file(qfz::ARCHIVE) == bytes);
        }
        qfz::require(qfz::no_scratch_files());
    } else {
        plat::file_close(f);
    }
    qfz::flush_console();
    qfz::clear_dir();
    return 0;
}
