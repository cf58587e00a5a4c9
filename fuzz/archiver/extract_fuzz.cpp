// The extract command on arbitrary archive bytes; the names to extract come
// from the front of the input. Members are at most 65,535 bytes each and
// 4 names are taken, which caps what one run can write.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qfz::enter_private_dir();
    qfz::Split sp = qfz::split_names(data, size, 4);
    // Only plain names, so that output stays in this directory.
    for (auto& n : sp.names) {
        for (char& c : n) {
            if (c == '/' || c == '\\' || c == ':' || c == '\0') c = '_';
        }
        if (n == "." || n == ".." || n == qfz::ARCHIVE) n = "x";
    }
    qfz::write_file(qfz::ARCHIVE, sp.rest, sp.rest_len);
    qfz::Run r;
    qfz::prepare(&r, 'x', true, sp.names, true);
    qb::Layout layout;
    plat::File* f = qfz::open_archive(&r.s, true, &layout);
    if (layout == qb::Layout::current) {
        qb::extract_members(r.s, f);
    } else {
        plat::file_close(f);
    }
    qfz::flush_console();
    std::vector<std::string> made;
    for (uint16_t i = 0; i < r.names.count; ++i) made.emplace_back(r.names.name(i));
    qfz::clear_dir(made);
    return 0;
}
