// Current-layout archives of any bytes through the commands that change an
// archive in place: a rename of the first member and a quick update of one
// file. After a success the archive must still be one.
#include "archive/commands.h"
#include "fuzz_archive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static qb::NameList names;
    // The quick update stores this file over whatever member it names.
    static const std::string file = [] {
        std::string p = fz::scratch_dir() + "a.c";
        const uint8_t text[] = "int a;\nint a;\nint a;\n";
        fz::write_file(p, text, sizeof text - 1);
        return p;
    }();
    for (int round = 0; round < 2; ++round) {
        qb::Session s = fz::session(&names);
        fz::write_file(s.archive_path, data, size);
        qb::Layout layout;
        plat::File* f = fz::open_archive(&s, &layout);
        if (layout != qb::Layout::current) {
            plat::file_close(f);
            return 0;
        }
        std::string a = file;
        std::string b = "z.c";
        char* argv[] = {nullptr, nullptr, nullptr, a.data(), b.data()};
        int result;
        if (round == 0) {
            // a.c is renamed when it is there; the names as a user gives them.
            argv[3] = const_cast<char*>("a.c");
            qb::collect_argument_names(&names, 5, argv);
            result = qb::rename_member(s, f);
        } else {
            qb::collect_argument_names(&names, 4, argv);
            s.compress_members = (size & 1) != 0;
            result = qb::quick_update(s, f);
        }
        if (result == 0) fz::expect_current(s, round == 1);
    }
    return 0;
}
