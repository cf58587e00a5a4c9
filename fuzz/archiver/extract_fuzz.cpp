// The extract command over arbitrary bytes taken as an archive: every member
// the directory names (that can be written inside the scratch folder) is
// extracted. Damaged records, blocks outside the file and broken streams
// must end in a message, never in a read or write out of bounds.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "archive/archive.h"
#include "archive/commands.h"
#include "platform/files.h"

namespace {

constexpr uint16_t MAX_FUZZ_NAMES = 16;

const std::string& work_dir() {
    static const std::string dir = [] {
        char tmpl[] = "/tmp/qb_extract_fuzz.XXXXXX";
        const char* made = mkdtemp(tmpl);
        if (!made || chdir(made) != 0) std::abort();
        return std::string(made);
    }();
    return dir;
}

bool safe_name(const char* n) {
    return *n && std::strcmp(n, "in.arc") != 0 && std::strcmp(n, ".") != 0 && std::strcmp(n, "..") != 0 &&
           !std::strchr(n, '/') && !std::strchr(n, '\\');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace fs = std::filesystem;
    const fs::path dir = work_dir();
    {
        plat::File* w = plat::file_open("in.arc", plat::OpenMode::create);
        if (!w) return 0;
        plat::file_write(w, data, static_cast<uint32_t>(size));
        plat::file_close(w);
    }
    plat::File* f = plat::file_open("in.arc", plat::OpenMode::read);
    if (!f) return 0;
    qb::Session s;
    s.quiet = true;
    std::strcpy(s.archive_path, "in.arc");
    static qb::NameList names;
    qb::init_name_list(&names);
    uint16_t count = 0;
    if (qb::detect_layout(f, &s.tail_fill) != qb::Layout::current || !qb::open_directory(f, s.tail_fill, &count)) {
        plat::file_close(f);
        return 0;
    }
    std::string args[MAX_FUZZ_NAMES];
    char* argv[3 + MAX_FUZZ_NAMES] = {};
    int argc = 3;
    for (uint16_t i = 0; i < count && argc < 3 + MAX_FUZZ_NAMES; ++i) {
        qb::DirEntry e;
        if (!qb::read_dir_entry(f, &e)) break;
        if (!safe_name(e.name)) continue;
        args[argc - 3] = e.name;
        argv[argc] = args[argc - 3].data();
        ++argc;
    }
    plat::file_seek_set(f, 0);
    qb::collect_argument_names(&names, argc, argv);
    qb::sort_names(&names);
    qb::remove_duplicate_names(&names);
    s.names = &names;
    qb::extract_members(s, f);
    for (const auto& e : fs::directory_iterator(dir)) {
        if (e.path().filename() != "in.arc") fs::remove_all(e.path());
    }
    return 0;
}
