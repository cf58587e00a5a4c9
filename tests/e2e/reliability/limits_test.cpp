// The programs under the limits a shell sets: a file-size limit (ulimit -f,
// with SIGXFSZ at its default action, which would end a program at the
// first write past it) is a full disk, and a limit on the address space
// (ulimit -v) leaves fewer workers, never a file refused for a reason that
// is not true.
#include <gtest/gtest.h>

#include <cstdio>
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

// A two-file update under address-space limits in steps of 250 KB: from
// the smallest limit at which the program runs to an exit code of its own,
// each run stores both files or says that memory is short (never with the
// sizes' and the empty file's ":1", ":2", ":3"), and once one stores both,
// every run with more room does too.
TEST(AddressSpaceLimit, ATwoFileUpdateStoresBothOrSaysMemoryIsShort) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's own memory does not fit under such limits";
#endif
    enum class Outcome { not_run, stored, short_of_memory, other };
    std::vector<std::pair<uint64_t, Outcome>> sweep;
    std::string odd;
    for (uint64_t kb = 2000; kb <= 30000; kb += 250) {
        TempDir d;
        d.write("a.c", "int a;\n");
        d.write("b.c", tsup::noise(3000, 9) + std::string(6000, 'b'));
        tsup::RunOptions opts;
        opts.address_space_limit = kb << 10;
        const tsup::RunResult r = tsup::run(QUILBOX_EXE, {"-u", "lib", "a.c", "b.c"}, d.path(), opts);
        const std::string said = r.out + r.err;
        Outcome o = Outcome::other;
        if (r.exit_code >= 126) {
            o = Outcome::not_run;
        } else if (r.exit_code == 0 && said.find("Error") == std::string::npos && d.exists("lib.arc") &&
                   tsup::read_records(d.read("lib.arc")).value_or(std::vector<tsup::Record>{}).size() == 2) {
            o = Outcome::stored;
        } else if (said.find("memory") != std::string::npos && said.find("memory :") == std::string::npos &&
                   said.find("scratch") == std::string::npos) {
            o = Outcome::short_of_memory;
        }
        if (o == Outcome::other) odd += std::to_string(kb) + " KB: exit " + std::to_string(r.exit_code) + " " + said;
        sweep.push_back({kb, o});
    }
    EXPECT_EQ(odd, "") << "runs that neither stored both files nor said memory was short";
    size_t first_run = sweep.size();
    for (size_t i = sweep.size(); i-- > 0;) {
        if (sweep[i].second == Outcome::not_run) break;
        first_run = i;
    }
    ASSERT_LT(first_run, sweep.size()) << "never ran";
    int stored = 0, short_of_memory = 0;
    for (size_t i = first_run; i < sweep.size(); ++i) {
        if (sweep[i].second == Outcome::stored) ++stored;
        if (sweep[i].second == Outcome::short_of_memory) {
            ++short_of_memory;
            EXPECT_EQ(stored, 0) << sweep[i].first << " KB: short of memory with more room than a run that stored both";
        }
    }
    EXPECT_GT(stored, 0);
    std::printf(
        "[ memory ] from %llu KB, where it first runs, to 30,000 KB in steps of 250: %d short of memory, then "
        "%d stored both\n",
        static_cast<unsigned long long>(sweep[first_run].first), short_of_memory, stored);
}

// qbtool's tables are taken as a run needs them, not held in its image:
// under a limit far below what the flat pack's tables take, every other
// command runs, and the flat pack says that memory is short.
TEST(AddressSpaceLimit, QbtoolRunsUnderALimitTheFlatPacksTablesDoNotFit) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's own memory does not fit under such limits";
#endif
    TempDir d;
    d.write("tree/a.c", "int a;\n");
    tsup::RunOptions opts;
    opts.address_space_limit = uint64_t{16000} << 10;
    const tsup::RunResult packed = tsup::run(QBTOOL_EXE, {"pack", "-q", "t.arc", "tree"}, d.path(), opts);
    EXPECT_EQ(packed.exit_code, 0) << packed.err;
    const tsup::RunResult listed = tsup::run(QBTOOL_EXE, {"list", "t.arc"}, d.path(), opts);
    EXPECT_EQ(listed.exit_code, 0) << listed.err;
    const tsup::RunResult flat = tsup::run(QBTOOL_EXE, {"pack", "--flat", "f.arc", "tree"}, d.path(), opts);
    EXPECT_EQ(flat.exit_code, 1);
    EXPECT_EQ(flat.out, "");
    EXPECT_EQ(flat.err, "qbtool pack: not enough memory for the walk; no archive was made\n");
    EXPECT_FALSE(d.exists("f.arc"));
}

// At the edge of the smallest limit a program starts under, the heap may
// give nothing at all: each program then ends with a code of its own (a
// name it could not have, memory it says is short), never by a signal, and
// a lock it had no memory for is not said to be held by another run. Names
// past the few bytes a string holds in place, and ones in another case than
// on the disk, are resolved with no memory from the heap.
TEST(AddressSpaceLimit, AtTheEdgeOfStartingNoProgramIsEndedByASignal) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's own memory does not fit under such limits";
#endif
    const std::string far = "a_folder_of_a_long_name/";
    const std::vector<std::pair<std::string, std::vector<std::string>>> runs = {
        {QUILBOX_EXE, {"-l", "lib"}},
        {QUILBOX_EXE, {"-u", "made", "a.c"}},
        {QBTOOL_EXE, {"list", "lib.arc"}},
        {QBTOOL_EXE, {"pack", "-q", "t.arc", "tree"}},
        {QUILBOX_EXE, {"-l", far + "library_of_a_long_name"}},
        {QUILBOX_EXE, {"-u", far + "made_with_a_long_name", far + "a_file_of_a_long_name.c"}},
        {QUILBOX_EXE, {"-u", "A_Folder_Of_A_Long_Name/Made_In_Capitals", "A_FOLDER_OF_A_LONG_NAME/A_FILE_OF_A_LONG_NAME.C"}},
        {QBTOOL_EXE, {"list", far + "library_of_a_long_name.arc"}},
        {QBTOOL_EXE, {"pack", "-q", far + "packed_with_a_long_name.arc", far + "a_tree_of_a_long_name"}},
    };
    std::string odd;
    for (uint64_t kb = 2500; kb <= 4000; kb += 20) {
        TempDir d;
        d.write("lib.arc", tsup::make_archive(members()));
        d.write("a.c", "int a;\n");
        d.write("tree/b.c", "int b;\n");
        d.write(far + "library_of_a_long_name.arc", tsup::make_archive(members()));
        d.write(far + "a_file_of_a_long_name.c", "int a;\n");
        d.write(far + "a_tree_of_a_long_name/b.c", "int b;\n");
        tsup::RunOptions opts;
        opts.address_space_limit = kb << 10;
        for (const auto& [exe, args] : runs) {
            const tsup::RunResult r = tsup::run(exe, args, d.path(), opts);
            const std::string run = std::to_string(kb) + " KB: " + args[0] + " " + args[1];
            if (r.exit_code > 128) odd += run + " ended with " + std::to_string(r.exit_code) + "\n";
            if ((r.out + r.err).find("cannot be locked") != std::string::npos) {
                odd += run + " said its lock cannot be had: " + r.err + "\n";
            }
        }
    }
    EXPECT_EQ(odd, "");
}

}  // namespace
