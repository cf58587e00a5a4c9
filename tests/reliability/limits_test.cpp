// The programs under the limits a shell sets: a file-size limit (ulimit -f,
// with SIGXFSZ at its default action, which would end a program at the
// first write past it) is a full disk, and a limit on the address space
// (ulimit -v) leaves fewer workers, never a file refused for a reason that
// is not true.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive_fixture.h"
#include "e2e.h"

namespace {

using tsup::TempDir;

// Ten members of 3,000 bytes that do not compress: an archive of about
// 30 KB, whose rebuild takes several writes.
std::vector<tsup::FixtureMember> members() {
    std::vector<tsup::FixtureMember> m;
    for (int i = 0; i < 10; ++i) m.push_back({"m" + std::to_string(i) + ".c", tsup::noise(3000, 100 + i), 0});
    return m;
}

std::string old_layout_of(const std::vector<tsup::FixtureMember>& ms) {
    std::string s;
    for (const auto& m : ms) s += "-ARCHIVE- " + m.name + " " + std::to_string(m.data.size()) + "\r\n" + m.data;
    return s;
}

struct LimitCase {
    const char* label;
    std::string exe;
    std::vector<std::string> args;
    uint64_t limit;        // bytes a file may grow to
    int exit_code;         // the command's own for a full disk
    const char* archive;   // the archive the run must leave as it was, or make none of
    bool archive_existed;  // the folder starts with it
};

// The folder: the archive (in the old layout for the convert), the members
// as files, a file that does not fit, a tree to pack and a folder to
// extract into.
void lay_out(const TempDir& d, const LimitCase& c) {
    const auto ms = members();
    d.write("lib.arc", std::string(c.label) == "quilbox -c" ? old_layout_of(ms) : tsup::make_archive(ms));
    d.write("new.c", tsup::noise(20000, 3));
    d.write("tree/a.c", tsup::noise(9000, 4));
    d.write("tree/b.c", tsup::noise(9000, 5));
    tsup::fs::create_directory(d / "out");
}

// Every command that writes a file. The limits leave the old archive room
// (a full disk never refuses the bytes a file already has) but not the new
// one; below the old archive's length the quick update refuses at once.
std::vector<LimitCase> cases() {
    const uint64_t half = 15000;
    const uint64_t past_old = 33000;
    return {
        {"quilbox -u", QUILBOX_EXE, {"-u", "lib", "new.c", "m1.c"}, half, 8, "lib.arc", true},
        {"quilbox -un", QUILBOX_EXE, {"-un", "lib", "new.c"}, half, 8, "lib.arc", true},
        {"quilbox -u new", QUILBOX_EXE, {"-u", "made", "new.c", "m1.c"}, half, 8, "made.arc", false},
        {"quilbox -t", QUILBOX_EXE, {"-t", "lib", "new.c"}, past_old, 8, "lib.arc", true},
        {"quilbox -tn", QUILBOX_EXE, {"-tn", "lib", "new.c"}, past_old, 8, "lib.arc", true},
        {"quilbox -to", QUILBOX_EXE, {"-to", "lib", "new.c"}, past_old, 8, "lib.arc", true},
        {"quilbox -t below the archive", QUILBOX_EXE, {"-t", "lib", "new.c"}, half, 8, "lib.arc", true},
        {"quilbox -d", QUILBOX_EXE, {"-d", "lib", "m0.c"}, half, 8, "lib.arc", true},
        {"quilbox -v", QUILBOX_EXE, {"-v", "lib", "m0.c", "z.c"}, half, 8, "lib.arc", true},
        {"quilbox -c", QUILBOX_EXE, {"-c", "lib"}, half, 8, "lib.arc", true},
        {"quilbox -x", QUILBOX_EXE, {"-x", "lib", "m3.c"}, 2000, 8, "lib.arc", true},
        {"qbtool extract", QBTOOL_EXE, {"extract", "-d", "out", "lib.arc"}, 2000, 1, "lib.arc", true},
        {"qbtool pack", QBTOOL_EXE, {"pack", "lib.arc", "tree"}, half, 1, "lib.arc", true},
        {"qbtool pack new", QBTOOL_EXE, {"pack", "made.arc", "tree"}, half, 1, "made.arc", false},
    };
}

TEST(FileSizeLimit, IsAFullDiskForEveryWritingCommand) {
    for (const LimitCase& c : cases()) {
        TempDir before;
        lay_out(before, c);
        TempDir d;
        lay_out(d, c);
        tsup::RunOptions opts;
        opts.file_size_limit = c.limit;
        const tsup::RunResult r = tsup::run(c.exe, c.args, d.path(), opts);
        const std::string where = std::string(c.label) + " under a limit of " + std::to_string(c.limit) + " bytes";
        EXPECT_EQ(r.exit_code, c.exit_code) << where << "\n" << r.out << r.err;
        EXPECT_NE((r.out + r.err).find("disk is full"), std::string::npos) << where << ": " << r.out << r.err;
        if (c.archive_existed) {
            EXPECT_TRUE(d.read(c.archive) == before.read(c.archive)) << where << ": the archive was changed";
        } else {
            EXPECT_FALSE(d.exists(c.archive)) << where << ": an archive was left";
        }
        // Nothing but what the folder started with (and the quick update's
        // copy of the old archive): no scratch file, no partial member.
        auto left = d.snapshot();
        auto start = before.snapshot();
        if (left.count("lib.bak") && left["lib.bak"] == start["lib.arc"]) start["lib.bak"] = left["lib.bak"];
        for (const auto& [name, bytes] : left) {
            EXPECT_TRUE(start.count(name) && start[name] == bytes) << where << " left " << name;
        }
        EXPECT_EQ(left.size(), start.size()) << where;
    }
}

}  // namespace
