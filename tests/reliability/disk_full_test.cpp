// A disk that fills up in the middle of a command, through the real program
// and the real host backend: a file-size limit (with SIGXFSZ ignored, so the
// write fails with EFBIG as on a full disk), every write in turn made to fail
// with ENOSPC by strace, and a real file system filled to each level of free
// space in turn. The archive is left as it was, no scratch file stays, and
// the run ends with 8.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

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
        {"update",
         {"-uq", trel::ARCHIVE, "m05.c", "new.c"},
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
        auto r = run_in_shell(
            d,
            "exec strace -f -o /dev/null -e trace=write,pwrite64 -e inject=write,pwrite64:error=ENOSPC:when=" +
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

// Every command that changes an archive, the in-place ones included.
std::vector<Scenario> real_disk_scenarios() {
    std::vector<Scenario> all = full_disk_scenarios();
    const std::string lib = tsup::make_archive(many_members());
    // Bytes that do not compress, so that the new data needs pages of its own.
    std::string noise(30000, '\0');
    uint32_t x = 5;
    for (auto& c : noise) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 23);
    const std::map<std::string, std::string> quick_files = {
        {trel::ARCHIVE, lib}, {"m05.c", noise.substr(0, 9000)}, {"new.c", noise.substr(9000)}};
    all.push_back({"quick_update", {"-tq", trel::ARCHIVE, "m05.c", "new.c"}, quick_files, true});
    all.push_back({"quick_update_nobak", {"-tnq", trel::ARCHIVE, "m05.c", "new.c"}, quick_files, true});
    all.push_back({"rename", {"-vq", trel::ARCHIVE, "m05.c", "z.c"}, {{trel::ARCHIVE, lib}}});
    // An update may skip a file it has no room for and store the other.
    all[1].partial_args = {{"-uq", trel::ARCHIVE, "m05.c"}, {"-uq", trel::ARCHIVE, "new.c"}};
    return all;
}

constexpr uint64_t PAGE_BYTES = 4096;  // the unit in which tmpfs gives out space
constexpr const char* FILLER = "zz.fill";

uint64_t free_bytes(const std::filesystem::path& dir) {
    struct statvfs v;
    return statvfs(dir.c_str(), &v) == 0 ? static_cast<uint64_t>(v.f_bavail) * v.f_frsize : 0;
}

// A 1 MB tmpfs mounted over a fresh temporary directory for its lifetime.
struct SmallDisk {
    tsup::TempDir d;
    bool mounted = false;
    SmallDisk() { mounted = mount("tmpfs", d.path().c_str(), "tmpfs", 0, "size=1m") == 0; }
    ~SmallDisk() {
        if (mounted) umount(d.path().c_str());
    }
};

class RealFullDisk : public ::testing::TestWithParam<Scenario> {};

// The scenario's files on a small disk filled so that `level` bytes stay
// free, the command run on it at every level from none in steps of a page
// until it succeeds twice: it ends with 8 and the archive as it was, or with
// 0 and the archive a clean run makes.
TEST_P(RealFullDisk, EveryLevelOfFreeSpaceLeavesTheOldArchiveOrTheNew) {
    const Scenario& sc = GetParam();
    if (geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
    std::string fresh;
    std::vector<std::string> partial;
    {
        tsup::TempDir d;
        trel::lay_out(d, sc);
        ASSERT_EQ(tsup::run(QUILBOX_EXE, sc.args, d.path()).exit_code, 0);
        fresh = d.read(trel::ARCHIVE);
        for (const auto& args : sc.partial_args) {
            tsup::TempDir p;
            trel::lay_out(p, sc);
            tsup::run(QUILBOX_EXE, args, p.path());
            partial.push_back(p.read(trel::ARCHIVE));
        }
    }
    int failed = 0, succeeded = 0, lost = 0;
    uint64_t level = 0;
    for (; level <= 512 * 1024 && succeeded < 2; level += PAGE_BYTES) {
        SmallDisk disk;
        if (!disk.mounted) GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
        const tsup::TempDir& d = disk.d;
        trel::lay_out(d, sc);
        uint64_t room = free_bytes(d.path());
        ASSERT_GE(room, level) << "the disk is too small for the scenario";
        d.write(FILLER, std::string(room - level, '\0'));
        const std::string where = sc.label + " with " + std::to_string(free_bytes(d.path())) + " bytes free";
        auto r = tsup::run(QUILBOX_EXE, sc.args, d.path());
        std::vector<std::string> left = trel::strays(d, sc);
        std::erase(left, FILLER);
        const std::string now = trel::read_or_absent(d, trel::ARCHIVE);
        if (now != trel::old_archive(sc) && now != fresh &&
            std::find(partial.begin(), partial.end(), now) == partial.end()) {
            ++lost;
        }
        if (r.exit_code == 0) {
            ++succeeded;
            EXPECT_TRUE(now == fresh || std::find(partial.begin(), partial.end(), now) != partial.end())
                << where << ": the run succeeded but the archive is not what a clean run makes";
        } else {
            ++failed;
            EXPECT_EQ(r.exit_code, 8) << where << "\n" << r.err;
            EXPECT_TRUE(now == trel::old_archive(sc)) << where << ": the archive was not left as it was\n" << r.err;
            // Said on the error stream, or by the update's check of the room
            // before each file. (Where even an empty scratch file cannot be
            // made, as under Wine on a full disk, nothing was changed at all.)
            EXPECT_TRUE(r.err.find("was left as it was") != std::string::npos ||
                        r.err.find("nothing was changed") != std::string::npos ||
                        r.out.find("Not enough space on disk for this file") != std::string::npos)
                << where << ": the failure was not reported\n"
                << r.out << r.err;
            // A quick update's backup is the old archive or is not there.
            if (d.exists(trel::BACKUP)) {
                EXPECT_EQ(d.read(trel::BACKUP), trel::old_archive(sc)) << where;
            }
        }
        EXPECT_TRUE(left.empty()) << where << " left " << trel::joined(left);
    }
    EXPECT_GT(failed, 0) << sc.label << ": no level was too small";
    EXPECT_EQ(succeeded, 2) << sc.label << ": not done with " << level << " bytes free";
    std::printf(
        "[ disk   ] %s: %d levels of free space from 0 in steps of %llu bytes: %d failed, %d succeeded, "
        "archive neither old nor new %d\n",
        sc.label.c_str(), failed + succeeded, static_cast<unsigned long long>(PAGE_BYTES), failed, succeeded, lost);
}

// The in-place commands under a file-size limit at levels much finer than a
// page, from the archive's old length (a limit below it would refuse even
// the writes that put the old directory back, which no full disk does) to
// past what the run needs at most.
TEST(FileSizeLimit, InPlaceCommandsLeaveTheOldArchiveOrTheNewAtEveryLevel) {
    for (const Scenario& sc : real_disk_scenarios()) {
        if (!sc.in_place) continue;
        std::string fresh;
        {
            tsup::TempDir d;
            trel::lay_out(d, sc);
            ASSERT_EQ(tsup::run(QUILBOX_EXE, sc.args, d.path()).exit_code, 0);
            fresh = d.read(trel::ARCHIVE);
        }
        const size_t old_length = trel::old_archive(sc).size();
        // Past the new length by the data a relocated member leaves behind.
        const size_t most = std::max(old_length, fresh.size()) + 10000;
        int failed = 0, succeeded = 0;
        // In steps, and byte by byte around the new length.
        std::vector<size_t> limits;
        for (size_t limit = old_length; limit <= most; limit += 389) limits.push_back(limit);
        for (size_t limit = fresh.size() - 64; limit < fresh.size() + 64; ++limit) limits.push_back(limit);
        for (size_t limit : limits) {
            tsup::TempDir d;
            trel::lay_out(d, sc);
            auto r =
                run_in_shell(d, "trap '' XFSZ; exec prlimit --fsize=" + std::to_string(limit) + " \"$@\"", sc.args);
            const std::string where = sc.label + " with files limited to " + std::to_string(limit) + " bytes";
            const std::string now = d.read(trel::ARCHIVE);
            if (r.exit_code == 0) {
                ++succeeded;
                EXPECT_TRUE(now == fresh) << where << ": the run succeeded but the archive is not the new one";
            } else {
                ++failed;
                EXPECT_EQ(r.exit_code, 8) << where;
                EXPECT_TRUE(now == trel::old_archive(sc)) << where << ": the archive was not left as it was\n" << r.err;
            }
            EXPECT_TRUE(trel::strays(d, sc).empty()) << where << " left " << trel::joined(trel::strays(d, sc));
        }
        EXPECT_GT(failed, 0) << sc.label;
        EXPECT_GT(succeeded, 0) << sc.label;
        std::printf(
            "[ limit  ] %s: %d file-size limits from %zu to %zu bytes: %d failed with the archive as it "
            "was, %d succeeded\n",
            sc.label.c_str(), failed + succeeded, old_length, most, failed, succeeded);
    }
}

INSTANTIATE_TEST_SUITE_P(Commands, RealFullDisk, ::testing::ValuesIn(real_disk_scenarios()),
                         [](const ::testing::TestParamInfo<Scenario>& p) { return p.param.label; });

INSTANTIATE_TEST_SUITE_P(Commands, DiskFull, ::testing::ValuesIn(full_disk_scenarios()),
                         [](const ::testing::TestParamInfo<Scenario>& p) { return p.param.label; });

}  // namespace
