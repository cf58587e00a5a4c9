// The name list read from standard input, then sorted and rid of repeated
// names, as the front end does with option r.
#include "fuzz_support.h"
#include "input_reset.h"

// Feeds the input through descriptor 0 into the name reader and, when that succeeds, sorts the
// list and removes repeats before checking each name's length, letter case and order. The entry
// count must hold even after a failed read.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qfz::enter_private_dir();
    if (!qfz::write_file("stdin", data, size)) std::abort();
    int fd = open("stdin", O_RDONLY);
    if (fd < 0 || dup2(fd, 0) < 0) std::abort();
    close(fd);
    // Descriptor 0 now refers to a new file, so input state from an earlier run must not carry
    // over.
    plat::host::con_reset_input();

    static qb::NameList names;
    qb::init_name_list(&names);
    qb::NameResult res = qb::read_names_from_stdin(&names);
    qfz::require(names.count <= qb::NAME_TABLE_ENTRIES);
    if (res == qb::NameResult::ok) {
        qb::sort_names(&names);
        qb::remove_duplicate_names(&names);
        for (uint16_t i = 0; i < names.count; ++i) {
            const char* n = names.name(i);
            qfz::require(std::strlen(n) <= qb::MAX_LINE_CHARS);
            for (const char* p = n; *p; ++p) qfz::require(!(*p >= 'A' && *p <= 'Z'));
            if (i > 0) {
                char before[qb::NAME_PART_CHARS + 1];
                char part[qb::NAME_PART_CHARS + 1];
                qb::file_name_part(names.name(static_cast<uint16_t>(i - 1)), before);
                qb::file_name_part(n, part);
                // Order goes by the file name part alone, so equal parts may be neighbours as long
                // as the full names differ.
                qfz::require(std::strcmp(before, part) <= 0);
                qfz::require(std::strcmp(names.name(static_cast<uint16_t>(i - 1)), n) != 0);
            }
        }
    }
    unlink("stdin");
    return 0;
}
