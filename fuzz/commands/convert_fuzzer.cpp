// Old-layout archives of any bytes through the convert command: it must
// either refuse them and leave them as they were, or install an archive of
// the current layout.
#include "archive/commands.h"
#include "fuzz_archive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static qb::NameList names;
    qb::Session s = fz::session(&names);
    fz::write_file(s.archive_path, data, size);
    qb::Layout layout;
    plat::File* f = fz::open_archive(&s, &layout);
    if (layout != qb::Layout::old) {
        plat::file_close(f);
        return 0;
    }
    if (qb::convert_archive(s, f) == 0) {
        fz::expect_current(s, true);
    } else {
        // Refused: the old archive is as it was.
        FILE* in = std::fopen(s.archive_path, "rb");
        std::string back(size + 1, '\0');
        size_t got = in ? std::fread(back.data(), 1, back.size(), in) : 0;
        if (in) std::fclose(in);
        if (got != size || std::memcmp(back.data(), data, size) != 0) std::abort();
    }
    return 0;
}
