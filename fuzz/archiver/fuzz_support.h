// Shared by the archive fuzz targets: each runs one command handler in
// process on an archive made of the fuzz input, in a private directory that
// is the current directory, with standard output sent nowhere.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/format/archive.h"
#include "archive/commands/commands.h"
#include "archive/run/workspace.h"
#include "archive/run/session.h"
#include "archive_fixture.h"
#include "platform/console.h"
#include "platform/files.h"

// The targets leave the directory they were started in for a private one,
// so paths given on the command line (the corpus, and where crash inputs go)
// are made absolute before the first run; without that a relative corpus
// would be read from the private directory and found empty.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static std::vector<std::string> store;
    static std::vector<char*> args;
    bool has_prefix = false;
    for (int i = 0; i < *argc; ++i) {
        std::string a = (*argv)[i];
        if (a.rfind("-artifact_prefix=", 0) == 0) has_prefix = true;
        if (i > 0 && !a.empty() && a[0] != '-') {
            std::error_code ec;
            std::filesystem::path full = std::filesystem::absolute(a, ec);
            if (!ec) a = full.string();
        }
        store.push_back(a);
    }
    if (!has_prefix) store.push_back("-artifact_prefix=" + std::filesystem::current_path().string() + "/");
    for (auto& a : store) args.push_back(a.data());
    args.push_back(nullptr);
    *argc = static_cast<int>(store.size());
    *argv = args.data();
    return 0;
}

namespace qfz {

inline const char* ARCHIVE = "lib.arc";

// Once per process: a fresh directory to work in, removed when the process
// ends normally, standard output discarded.
inline void enter_private_dir() {
    static bool done = false;
    static char tmpl[] = "/tmp/qbfuzz.XXXXXX";
    if (done) return;
    done = true;
    if (!mkdtemp(tmpl) || chdir(tmpl) != 0) std::abort();
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(tmpl, ec);
    });
    int null_fd = open("/dev/null", O_WRONLY);
    if (null_fd >= 0) dup2(null_fd, 1);
}

// Writes a file; false when the name cannot be a file here (too long, say).
inline bool write_file(const char* name, const uint8_t* data, size_t n) {
    FILE* f = std::fopen(name, "wb");
    if (!f) return false;
    bool ok = n == 0 || std::fwrite(data, 1, n, f) == n;
    std::fclose(f);
    return ok;
}

inline std::string read_file(const char* name) {
    std::string s;
    if (FILE* f = std::fopen(name, "rb")) {
        char buf[4096];
        size_t got;
        while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, got);
        std::fclose(f);
    }
    return s;
}

// Removes everything a run may have left in the directory.
inline void clear_dir(const std::vector<std::string>& extra = {}) {
    for (const char* n : {"lib.arc", "lib.bak", "quilbox.$$$", "__quilbo.__x"}) unlink(n);
    for (const auto& n : extra) unlink(n.c_str());
}

// Splits the input into up to max_names names (each ended by a NUL) and the
// rest, which becomes the archive. The first byte says how many names.
struct Split {
    std::vector<std::string> names;
    const uint8_t* rest = nullptr;
    size_t rest_len = 0;
};

inline Split split_names(const uint8_t* data, size_t size, unsigned max_names) {
    Split sp;
    if (size == 0) return sp;
    unsigned want = data[0] % (max_names + 1);
    size_t i = 1;
    while (sp.names.size() < want && i < size) {
        size_t end = i;
        while (end < size && data[end] != 0) ++end;
        sp.names.emplace_back(reinterpret_cast<const char*>(data + i), end - i);
        i = end < size ? end + 1 : end;
    }
    sp.rest = data + i;
    sp.rest_len = size - i;
    return sp;
}

// A session as the front end would settle it for the command, the archive
// being "lib.arc" in the current directory, with the given names.
struct Run {
    qb::Session s;
    qb::Workspace work;
};

inline void prepare(Run* r, bool quiet, const std::vector<std::string>& names, bool sort) {
    r->s = qb::Session{};
    r->s.quiet = quiet;
    qb::set_archive_path(ARCHIVE, &r->s.names);
    qb::NameList* name_list = &r->work.names;
    qb::init_name_list(name_list);
    std::vector<std::string> cut;
    for (const auto& n : names) cut.push_back(n.substr(0, qb::MAX_LINE_CHARS));
    std::vector<const char*> list;
    for (const auto& n : cut) list.push_back(n.c_str());
    qb::append_names(name_list, list.data(), static_cast<uint32_t>(list.size()));
    if (sort) {
        qb::sort_names(name_list);
        qb::remove_duplicate_names(name_list);
    }
    r->s.work = &r->work;
}

// Opens the archive as the front end does and tells its layout.
inline plat::File* open_archive(qb::Session* s, bool read_only, qb::Layout* layout) {
    plat::File* f = plat::file_open(ARCHIVE, read_only ? plat::OpenMode::read : plat::OpenMode::update);
    if (!f) std::abort();
    *layout = qb::detect_layout(f, &s->tail_fill);
    return f;
}

// What a command that reports success leaves: the archive ends in a trailer
// whose directory lies inside the file and, with data_inside, every record's
// block lies before the directory (rename leaves the records it does not
// change as they were). The layout check is not the test: an archive whose
// first block begins with the old layout's mark reads as the old layout.
inline bool is_current(bool data_inside) { return tsup::read_records(read_file(ARCHIVE), data_inside).has_value(); }

// True when no scratch file of a rebuild is left.
inline bool no_scratch_files() { return access("quilbox.$$$", F_OK) != 0 && access("__quilbo.__x", F_OK) != 0; }

// A broken promise of the code under test: stop so that the fuzzer reports it.
inline void require(bool ok) {
    if (!ok) __builtin_trap();
}

inline void flush_console() {
    plat::con_flush(plat::Stream::out);
    plat::con_flush(plat::Stream::err);
}

}  // namespace qfz
