// The quick update (QB_FUZZ_COMMAND 't') or the update ('u') on arbitrary
// archive bytes. The input's front gives the names; the first name's file is
// made from the next bytes (its length in the byte before them), the others
// do not exist. Bit 2 of the first byte stores the members uncompressed, as
// option o does. After a success every record's block lies in the archive.
#include "fuzz_support.h"

#ifndef QB_FUZZ_COMMAND
#define QB_FUZZ_COMMAND 't'
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qfz::enter_private_dir();
    qfz::Split sp = qfz::split_names(data, size, 3);
    const uint8_t* rest = sp.rest;
    size_t rest_len = sp.rest_len;
    std::vector<std::string> files;
    for (auto& n : sp.names) {
        for (char& c : n) {
            if (c == '/' || c == '\\' || c == ':' || c == '\0') c = '_';
        }
        if (n.empty() || n == "." || n == ".." || n == qfz::ARCHIVE || n == "lib.bak") n = "m.c";
    }
    if (!sp.names.empty() && rest_len > 0) {
        size_t n = rest[0];
        if (n > rest_len - 1) n = rest_len - 1;
        if (qfz::write_file(sp.names[0].c_str(), rest + 1, n)) files.push_back(sp.names[0]);
        rest += 1 + n;
        rest_len -= 1 + n;
    }
    if (!qfz::write_file(qfz::ARCHIVE, rest, rest_len)) std::abort();
    qfz::Run r;
    qfz::prepare(&r, true, sp.names, true);
    r.s.compress_members = size == 0 || (data[0] & 4) == 0;
    qb::Layout layout;
    plat::File* f = qfz::open_archive(&r.s, false, &layout);
    if (layout == qb::Layout::current) {
        int result = QB_FUZZ_COMMAND == 't' ? qb::quick_update(r.s, f) : qb::update_archive(r.s, f);
        if (result == 0) qfz::require(qfz::is_current(true));
        if (QB_FUZZ_COMMAND == 'u') qfz::require(qfz::no_scratch_files());
    } else {
        plat::file_close(f);
    }
    qfz::flush_console();
    qfz::clear_dir(files);
    return 0;
}
