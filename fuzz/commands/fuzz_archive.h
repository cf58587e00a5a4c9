// Shared by the command fuzz targets: one scratch directory for the run,
// the input written there as an archive, and a session for it.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "archive/archive.h"
#include "archive/session.h"
#include "archive/name_list.h"
#include "platform/filesys.h"

namespace fz {

inline const std::string& scratch_dir() {
    static std::string dir = [] {
        char tmpl[] = "/tmp/qbfuzz.XXXXXX";
        if (!mkdtemp(tmpl)) std::abort();
        return std::string(tmpl) + "/";
    }();
    return dir;
}

inline void write_file(const std::string& path, const uint8_t* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
}

// A session on ARCHIVE in the scratch directory, quiet, without backup.
inline qb::Session session(qb::NameList* names) {
    qb::Session s;
    s.quiet = true;
    s.no_backup = true;
    std::string path = scratch_dir() + "lib.arc";
    std::strcpy(s.archive_path, path.c_str());
    std::strcpy(s.archive_dir, scratch_dir().c_str());
    init_name_list(names);
    s.names = names;
    return s;
}

// Opens the archive and tells its layout; null when it cannot be opened.
inline plat::File* open_archive(qb::Session* s, qb::Layout* layout) {
    plat::File* f = plat::file_open(s->archive_path, plat::OpenMode::update);
    if (!f) std::abort();
    *layout = qb::detect_layout(f, &s->tail_fill);
    return f;
}

// After a command said it succeeded, the archive must end in a trailer whose
// directory lies inside the file and, when records is set, every record's
// data before the directory (rename leaves records as they were). (The
// layout check is not used: an archive whose first bytes read "-ARCHIVE-"
// is taken for the old layout.)
inline void expect_current(const qb::Session& s, bool records) {
    FILE* f = std::fopen(s.archive_path, "rb");
    if (!f) std::abort();
    std::string b;
    char buf[4096];
    size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) b.append(buf, got);
    std::fclose(f);
    if (b.size() < 6 || b.compare(b.size() - 4, 4, "\x01\x04" "12") != 0) std::abort();
    size_t count = static_cast<uint8_t>(b[b.size() - 6]) | (static_cast<uint8_t>(b[b.size() - 5]) << 8);
    if (19 * count + 6 > b.size()) std::abort();
    size_t first = b.size() - 6 - 19 * count;
    for (size_t i = 0; records && i < count; ++i) {
        const unsigned char* r = reinterpret_cast<const unsigned char*>(b.data() + first + 19 * i);
        size_t size = r[12] | (r[13] << 8);
        size_t offset = r[14] | (r[15] << 8) | (r[16] << 16) | (static_cast<size_t>(r[17]) << 24);
        if (offset + size > first) std::abort();
    }
}

}  // namespace fz
