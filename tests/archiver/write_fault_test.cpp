// A full disk at every write in turn: delete and convert leave the archive
// wholly old (and no scratch file) or wholly new; the quick update never
// reports success after a write failed.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/commands.h"
#include "archive_fixture.h"
#include "e2e.h"
#include "sys.h"

namespace {

using tsup::FixtureMember;
using tsup::TempDir;

// Fails the write system call with ENOSPC from the Nth one on (files only:
// the console does not go through the table).
struct WriteFault {
    // The state is static because the system table takes a plain function pointer, which can carry
    // no object. So only one fault can be in place at a time.
    static inline int left = -1;  // writes still allowed; -1: never fail
    static inline bool fired = false;
    static inline ssize_t (*real)(int, const void*, size_t) = nullptr;

    static ssize_t write(int fd, const void* buf, size_t n) {
        // The count stays at 0 once it gets there, so every later write fails too, as on a disk
        // that stays full. With 2 allowed, the first two calls pass and the third and all after it
        // fail.
        if (left == 0) {
            fired = true;
            errno = ENOSPC;
            return -1;
        }
        if (left > 0) --left;
        return real(fd, buf, n);
    }

    explicit WriteFault(int allowed) {
        // Saved before the table is changed: were the replacement already in the table, real would
        // point to it and write() would call itself without end.
        real = plat::host::sys().write;
        left = allowed;
        fired = false;
        plat::host::sys().write = &WriteFault::write;
    }
    ~WriteFault() { plat::host::sys().write = real; }
};

// Runs a command in process on dir/lib.arc with the names given.
int run_command(const TempDir& d, int (*command)(const qb::Session&, plat::File*), std::vector<std::string> names,
                bool compress = true) {
    // One list serves every run, so it has to be initialised again before names are added. The
    // session only points to it.
    static qb::NameList list;
    qb::init_name_list(&list);
    std::vector<const char*> given;
    // These pointers borrow from names, which must stay unchanged while they are in use.
    for (const auto& n : names) given.push_back(n.c_str());
    qb::append_names(&list, given.data(), static_cast<uint32_t>(given.size()));
    qb::sort_names(&list);
    qb::remove_duplicate_names(&list);
    qb::Session s;
    std::string dir = d.path().string() + "/";
    std::strcpy(s.archive_dir, dir.c_str());
    std::strcpy(s.archive_path, (dir + "lib.arc").c_str());
    s.quiet = true;
    s.compress_members = compress;
    s.names = &list;
    plat::File* f = plat::file_open(s.archive_path, plat::OpenMode::update);
    EXPECT_NE(f, nullptr);
    // The checks expect 0 or 8, so -1 fails them as well.
    if (!f) return -1;
    qb::detect_layout(f, &s.tail_fill);
    return command(s, f);
}

// Runs the command with the Nth write failing, N = 0, 1, ... until a run
// meets no failure; check() judges every run. Returns the number of writes
// the command made.
template <typename Check>
int at_every_write(const std::function<void(const TempDir&)>& setup, const std::function<int(const TempDir&)>& run,
                   Check check) {
    // A command that makes 3 writes fails in runs 0, 1 and 2 and completes in run 3, so 3 is
    // returned. The limit ends the loop for a command whose writes never run out.
    for (int n = 0; n < 1000; ++n) {
        // A fresh directory for each run, so that nothing left by a failed run can affect the
        // next.
        TempDir d;
        setup(d);
        int result;
        bool fired;
        {
            // The fault covers the command alone: setup() has finished before it starts, and the
            // real write is back before check() looks at the files.
            WriteFault fault(n);
            result = run(d);
            fired = WriteFault::fired;
        }
        SCOPED_TRACE("write " + std::to_string(n) + " failing");
        check(d, result, fired);
        if (!fired) return n;
    }
    ADD_FAILURE() << "the command kept writing";
    return -1;
}

const FixtureMember A{"a.c", std::string(3000, 'a')};
const FixtureMember B{"b.c", std::string(50000, 'b')};
const FixtureMember C{"c.c", "ccc"};

TEST(WriteFault, DeleteLeavesTheArchiveWhollyOldOrWhollyNew) {
    const std::string before = tsup::make_archive({A, B, C});
    const std::string after = tsup::make_archive({A, C});
    int writes = at_every_write([&](const TempDir& d) { d.write("lib.arc", before); },
                                [](const TempDir& d) { return run_command(d, qb::delete_members, {"b.c"}); },
                                [&](const TempDir& d, int result, bool fired) {
                                    if (fired) {
                                        EXPECT_EQ(result, 8);
                                        // Compared inside EXPECT_TRUE, so that a mismatch does not
                                        // print whole archives.
                                        EXPECT_TRUE(d.read("lib.arc") == before);
                                        // The exact listing rules out a leftover backup as well as
                                        // a scratch file.
                                        EXPECT_EQ(d.files(), (std::vector<std::string>{"lib.arc"}));
                                    } else {
                                        EXPECT_EQ(result, 0);
                                        EXPECT_TRUE(d.read("lib.arc") == after);
                                        EXPECT_EQ(d.files(), (std::vector<std::string>{"lib.arc", "lib.bak"}));
                                    }
                                });
    // At least 2 means that both a failure at the first write and one after a successful write
    // were tried. The -1 of a run that never ended fails here too.
    EXPECT_GT(writes, 1);
}

TEST(WriteFault, ConvertLeavesTheArchiveWhollyOldOrWhollyNew) {
    // The sizes in the header lines must match the lengths of A.data and B.data, so change them
    // together.
    const std::string old = "-ARCHIVE- a.c 3000\r\n" + A.data + "-ARCHIVE- b.c 50000\r\n" + B.data;
    int writes = at_every_write([&](const TempDir& d) { d.write("lib.arc", old); },
                                [](const TempDir& d) { return run_command(d, qb::convert_archive, {}, false); },
                                [&](const TempDir& d, int result, bool fired) {
                                    if (fired) {
                                        EXPECT_EQ(result, 8);
                                        EXPECT_TRUE(d.read("lib.arc") == old);
                                        EXPECT_EQ(d.files(), (std::vector<std::string>{"lib.arc"}));
                                    } else {
                                        EXPECT_EQ(result, 0);
                                        EXPECT_TRUE(d.read("lib.arc") == tsup::make_archive({A, B}));
                                    }
                                });
    EXPECT_GT(writes, 1);
}

TEST(WriteFault, QuickUpdateNeverReportsSuccessAfterAFailedWrite) {
    const std::string before = tsup::make_archive({A, B, C});
    int writes = at_every_write(
        [&](const TempDir& d) {
            d.write("lib.arc", before);
            // One name is already in the archive, with 3000 bytes of other data, and n.c is not,
            // so the update has both a changed and a new member to handle.
            d.write("a.c", std::string(4000, 'A'));
            d.write("n.c", "new");
        },
        [](const TempDir& d) {
            return run_command(d, qb::quick_update, {(d / "a.c").string(), (d / "n.c").string()}, false);
        },
        [&](const TempDir& d, int result, bool fired) {
            if (fired) {
                // Only the result is judged here. What the archive holds after a failed quick
                // update is left open, unlike in the two tests above.
                EXPECT_EQ(result, 8);
            } else {
                EXPECT_EQ(result, 0);
                EXPECT_EQ(d.read("lib.bak"), before);
            }
        });
    EXPECT_GT(writes, 1);
}

}  // namespace
