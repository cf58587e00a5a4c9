// The convert command on arbitrary old-layout bytes (the input is put after
// the old layout's mark, so that most inputs reach the converter).
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qfz::enter_private_dir();
    std::string bytes = "-ARCHIVE-";
    bytes.append(reinterpret_cast<const char*>(data), size);
    if (!qfz::write_file(qfz::ARCHIVE, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())) std::abort();
    qfz::Run r;
    qfz::prepare(&r, true, {}, true);
    qb::Layout layout;
    plat::File* f = qfz::open_archive(&r.s, false, &layout);
    if (layout == qb::Layout::old) {
        int result = qb::convert_archive(r.s, f);
        const std::string after = qfz::read_file(qfz::ARCHIVE);
        qfz::require(after == bytes || (result == 0 && qfz::is_archive(qfz::ARCHIVE)));
        qfz::require(access("quilbox.$$$", F_OK) != 0 && access("__quilbo.__x", F_OK) != 0);
    } else {
        plat::file_close(f);
    }
    qfz::flush_console();
    qfz::clear_dir();
    return 0;
}
