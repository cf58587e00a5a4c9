// The extract command over arbitrary bytes taken as an archive: every member
// the directory names (that can be written inside the private directory) is
// extracted. Damaged records, blocks outside the file and broken streams
// must end in a message, never in a read or write out of bounds.
#include "archive/format/dir_cursor.h"
#include "fuzz_support.h"

namespace {

constexpr uint16_t MAX_FUZZ_NAMES = 16;

bool safe_name(const char* n) {
    return *n && std::strcmp(n, qfz::ARCHIVE) != 0 && std::strcmp(n, ".") != 0 && std::strcmp(n, "..") != 0 &&
           !std::strchr(n, '/') && !std::strchr(n, '\\');
}

// The names of the archive's records that can be files here, at most
// MAX_FUZZ_NAMES; none when the bytes are no current-layout archive.
std::vector<std::string> member_names() {
    std::vector<std::string> names;
    qfz::Run probe;
    qb::Layout layout;
    plat::File* f = qfz::open_archive(&probe.s, true, &layout);
    qb::DirCursor records;
    if (layout == qb::Layout::current && qb::open_dir_cursor(f, probe.s.tail_fill, &records)) {
        qb::DirEntry e;
        while (names.size() < MAX_FUZZ_NAMES && qb::next_dir_record(&records, &e) == qb::CursorStep::record) {
            if (safe_name(e.name)) names.push_back(e.name);
        }
    }
    plat::file_close(f);
    return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qfz::enter_private_dir();
    if (!qfz::write_file(qfz::ARCHIVE, data, size)) std::abort();
    qfz::Run r;
    qfz::prepare(&r, true, member_names(), true);
    qb::Layout layout;
    plat::File* f = qfz::open_archive(&r.s, true, &layout);
    if (layout == qb::Layout::current) {
        qb::extract_members(r.s, f);
    } else {
        plat::file_close(f);
    }
    qfz::flush_console();
    for (const auto& e : std::filesystem::directory_iterator(".")) {
        if (e.path().filename() != qfz::ARCHIVE) std::filesystem::remove_all(e.path());
    }
    qfz::clear_dir();
    return 0;
}
