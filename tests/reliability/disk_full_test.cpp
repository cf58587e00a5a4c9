// A disk that fills up in the middle of a command, through the real program
// and the real host backend: a file-size limit (with SIGXFSZ ignored, so the
// write fails with EFBIG as on a full disk), and every write in turn made to
// fail with ENOSPC by strace. The archive is left as it was, no scratch file
// stays, and the run ends with 8.
#include <gtest/gtest.h>

#include <unistd.h>

#include "scenario.h"

namespace {

using trel::Scenario;

// Enough data that the new archive goes out in several writes.
std::vector<tsup::FixtureMember> many_members() {
    std::vector<tsup::FixtureMember> m;
    for (int i = 0; i < 40; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "m%02d.c", i);
        m.push_back({name, std::string(3000, static_cast<char>('a' + i % 26)), 0});
    }
    return m;
}

std::string old_layout_of(const std::vector<tsup::FixtureMember>& members) {
    std::string s;
    for (const auto& m : members) s += "-ARCHIVE- " + m.name + " " + std::to_string(m.data.size()) + "\r\n" + m.data;
    return s;
}

std::vector<Scenario> full_disk_scenarios() {
    const auto members = many_members();
    const std::string lib = tsup::make_archive(members);
    return {
        {"delete", {"-dq", trel::ARCHIVE, "m05.c"}, {{trel::ARCHIVE, lib}}},
        {"update", {"-uq", trel::ARCHIVE, "m05.c", "new.c"},
         {{trel::ARCHIVE, lib}, {"m05.c", std::string(5000, 'q')}, {"new.c", std::string(9000, 'n')}}},
        {"convert", {"-cq", trel::ARCHIVE}, {{trel::ARCHIVE, old_layout_of(members)}}},
    };
}

tsup::RunResult run_in_shell(const tsup::TempDir& d, const std::string& script, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"-c", script, "sh", QUILBOX_EXE};
    argv.insert(argv.end(), args.begin(), args.end());
    return tsup::run("/bin/sh", argv, d.path());
}

class DiskFull : public ::testing::TestWithParam<Scenario> {
protected:
    // The archive a clean run makes.
    std::string clean_result() {
        const Scenario& sc = GetParam();
        tsup::TempDir d;
        trel::lay_out(d, sc);
        auto r = tsup::run(QUILBOX_EXE, sc.args, d.path());
        EXPECT_EQ(r.exit_code, 0) << r.err;
        return d.read(trel::ARCHIVE);
    }

    void expect_untouched(const tsup::TempDir& d, const tsup::RunResult& r, const std::string& where) {
        const Scenario& sc = GetParam();
        EXPECT_EQ(r.exit_code, 8) << where << "\n" << r.err;
        EXPECT_EQ(d.read(trel::ARCHIVE), trel::old_archive(sc)) << where;
        EXPECT_FALSE(d.exists(trel::BACKUP)) << where;
        EXPECT_TRUE(trel::strays(d, sc).empty()) << where << " left " << trel::joined(trel::strays(d, sc));
    }
};

TEST_P(DiskFull, FileSizeLimitReachedMidwayLeavesTheArchive) {
    const Scenario& sc = GetParam();
    const std::string fresh = clean_result();
    // From no room at all to one byte short of the new archive.
    for (size_t limit : {size_t{1}, size_t{4096}, fresh.size() / 2, fresh.size() - 100, fresh.size() - 1}) {
        tsup::TempDir d;
        trel::lay_out(d, sc);
        auto r = run_in_shell(d, "trap '' XFSZ; exec prlimit --fsize=" + std::to_string(limit) + " \"$@\"", sc.args);
        expect_untouched(d, r, sc.label + " with files limited to " + std::to_string(limit) + " bytes");
        // The captured standard error is a file under the same limit.
        if (limit > 1) {
            EXPECT_NE(r.err.find("the disk is full"), std::string::npos) << r.err;
        }
    }
    // With just room enough the command succeeds.
    tsup::TempDir d;
    trel::lay_out(d, sc);
    auto r = run_in_shell(d, "trap '' XFSZ; exec prlimit --fsize=" + std::to_string(fresh.size()) + " \"$@\"", sc.args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(d.read(trel::ARCHIVE), fresh);
}

// Each write of the run in turn, and all after it, fails with ENOSPC, until
// the first N from which the run no longer needs to write.
TEST_P(DiskFull, EveryWriteFailingFromSomePointOnLeavesTheArchive) {
    const Scenario& sc = GetParam();
    const std::string fresh = clean_result();
    if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace is not installed";
    int tried = 0;
    for (int n = 1; n < 100; ++n) {
        tsup::TempDir d;
        trel::lay_out(d, sc);
        auto r = run_in_shell(d,
                              "exec strace -f -o /dev/null -e trace=write -e inject=write:error=ENOSPC:when=" +
                                  std::to_string(n) + "+ \"$@\"",
                              sc.args);
        if (r.exit_code == 0) {
            // No file write was left to fail: the command is complete.
            EXPECT_EQ(d.read(trel::ARCHIVE), fresh);
            break;
        }
        ++tried;
        expect_untouched(d, r, sc.label + " with write #" + std::to_string(n) + " on failing");
    }
    EXPECT_GT(tried, 1) << "the command should write more than once";
}

INSTANTIATE_TEST_SUITE_P(Commands, DiskFull, ::testing::ValuesIn(full_disk_scenarios()),
                         [](const ::testing::TestParamInfo<Scenario>& p) { return p.param.label; });

}  // namespace
