// Running the built quilbox in a test directory, optionally under a limit on
// the size of the files it writes (a disk that fills up), and reading back
// the records of an archive it made.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive_fixture.h"

namespace tsup {

inline const std::string TITLE = "\nQUILBOX - Source Archive V1.5 [Mar 30/92] Copyright Talvora Inc.\n\n";
inline const std::string DONE = "\nCommand completed successfully\n";

// Runs quilbox in d. With write_limit_bytes, no file it writes may grow past
// that many bytes: the write that would fails as on a full disk.
inline RunResult quilbox(const TempDir& d, const std::vector<std::string>& args, const std::string& in = "",
                         long write_limit_bytes = 0) {
    RunOptions o;
    o.stdin_bytes = in;
    if (write_limit_bytes == 0) return run(QUILBOX_EXE, args, d.path(), o);
    std::vector<std::string> sh = {"-c", "trap '' XFSZ; exec prlimit --fsize=" + std::to_string(write_limit_bytes) +
                                             " \"$0\" \"$@\"",
                                   QUILBOX_EXE};
    sh.insert(sh.end(), args.begin(), args.end());
    return run("/bin/sh", sh, d.path(), o);
}

struct Record {
    std::string name;
    uint16_t size = 0;
    uint32_t offset = 0;
    uint8_t type = 0;
};

inline uint32_t get_le(const std::string& b, size_t at, int n) {
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(b[at + static_cast<size_t>(i)]);
    return v;
}

// The records of a current-layout archive without fill bytes.
inline std::vector<Record> records_of(const std::string& archive) {
    std::vector<Record> out;
    if (archive.size() < 6 || archive.substr(archive.size() - 4) != std::string("\x01\x04" "12", 4)) {
        ADD_FAILURE() << "no trailer in " << show(archive.substr(archive.size() < 8 ? 0 : archive.size() - 8));
        return out;
    }
    uint32_t count = get_le(archive, archive.size() - 6, 2);
    size_t at = archive.size() - 6 - 19 * count;
    for (uint32_t i = 0; i < count; ++i, at += 19) {
        Record r;
        r.name = archive.substr(at, 12);
        r.name.resize(r.name.find('\0') == std::string::npos ? 12 : r.name.find('\0'));
        r.size = static_cast<uint16_t>(get_le(archive, at + 12, 2));
        r.offset = get_le(archive, at + 14, 4);
        r.type = static_cast<uint8_t>(archive[at + 18]);
        out.push_back(r);
    }
    return out;
}

// The stored bytes of one record.
inline std::string block_of(const std::string& archive, const Record& r) { return archive.substr(r.offset, r.size); }

}  // namespace tsup
