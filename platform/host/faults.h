// Fault injection for test builds: the kinds of system call the host backend
// makes through its table (sys.h), in the order in which the counts file
// holds them. Shared by the fault library and the tests that read its counts.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace plat::faults {

// "create" is an open that may make the file (O_CREAT), "tmpfile" one that
// makes an unnamed file (O_TMPFILE), "open" any other open. "flock_wait" is
// a lock that another process holds: counted (and held or crashed at) just
// before the flock call that waits for it. The calls relative to a directory
// count as the kind of their plain form (linkat as "link"), but for mkdirat
// and symlinkat.
inline constexpr const char* KINDS[] = {
    "open",    "create", "read",   "write", "ftruncate",  "fsync",  "close", "rename",  "unlink",
    "statvfs", "flock",  "malloc", "link",  "flock_wait", "thread", "stat",  "lstat",   "fstat",
    "tmpfile", "mkdir",  "symlink",
};
inline constexpr int KIND_COUNT = static_cast<int>(sizeof KINDS / sizeof KINDS[0]);

// The counts file: one 32-bit count per kind, in the order of KINDS, in the
// machine's byte order. Missing or short files read as all zero.
inline std::vector<uint32_t> read_counts(const std::string& path) {
    std::vector<uint32_t> counts(KIND_COUNT, 0);
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        size_t got = std::fread(counts.data(), sizeof(uint32_t), counts.size(), f);
        (void)got;
        std::fclose(f);
    }
    return counts;
}

inline int kind_index(const std::string& name) {
    for (int i = 0; i < KIND_COUNT; ++i) {
        if (name == KINDS[i]) return i;
    }
    return -1;
}

}  // namespace plat::faults
