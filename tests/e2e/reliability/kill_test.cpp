// Update, delete and convert of a 500-member archive, and a rename in a
// 3,400-member one, killed with SIGKILL at random moments (a fixed seed, so a
// failure can be replayed). Afterwards the archive is the old one or the new
// one, lists and extracts completely, and the next run does its work although
// scratch files were left behind.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>

#include "scenario.h"
#include "spawn.h"

namespace {

using trel::Scenario;

constexpr int MEMBERS = 500;
constexpr int KILLS = 50;

std::vector<Scenario> big_scenarios() {
    const auto m = trel::many_members(MEMBERS);
    const std::string lib = tsup::make_archive(m);
    std::string old_layout;
    for (const auto& x : m) old_layout += "-ARCHIVE- " + x.name + " " + std::to_string(x.data.size()) + "\r\n" + x.data;
    return {
        {"update",
         {"-uq", trel::ARCHIVE, "f100.c", "f499.c", "g.c"},
         {{trel::ARCHIVE, lib}, {"f100.c", "int f100;\n"}, {"f499.c", std::string(3000, 'z')}, {"g.c", "int g;\n"}}},
        {"delete", {"-dq", trel::ARCHIVE, "f000.c", "f250.c", "f499.c"}, {{trel::ARCHIVE, lib}}},
        {"convert", {"-cq", trel::ARCHIVE}, {{trel::ARCHIVE, old_layout}}},
    };
}

// The archive lists, and every listed member extracts to the bytes that an
// extraction from the reference archive (old or new) gives.
void expect_intact(const tsup::TempDir& d, const std::map<std::string, std::string>& reference,
                   const std::string& where) {
    auto listing = tsup::run(QUILBOX_EXE, {"-lq", trel::ARCHIVE}, d.path());
    ASSERT_EQ(listing.exit_code, 0) << where << "\n" << listing.err;
    std::vector<std::string> names = trel::lines_of(listing.out);
    ASSERT_EQ(names.size(), reference.size()) << where;
    tsup::TempDir out;
    std::filesystem::copy_file(d / trel::ARCHIVE, out / trel::ARCHIVE);
    std::vector<std::string> args = {"-xq", trel::ARCHIVE};
    args.insert(args.end(), names.begin(), names.end());
    auto x = tsup::run(QUILBOX_EXE, args, out.path());
    ASSERT_EQ(x.exit_code, 0) << where << "\n" << x.err;
    for (const auto& [name, bytes] : reference) {
        ASSERT_TRUE(out.exists(name)) << where << ": " << name << " was not extracted";
        EXPECT_EQ(out.read(name), bytes) << where << ": " << name;
    }
}

class KilledRun : public ::testing::TestWithParam<Scenario> {};

TEST_P(KilledRun, ArchiveIsOldOrNewAndIntactAndTheNextRunWorks) {
    const Scenario& sc = GetParam();
    std::string fresh;
    double clean_us = 0;
    {
        tsup::TempDir d;
        trel::lay_out(d, sc);
        auto t0 = std::chrono::steady_clock::now();
        int code = trel::wait_for(trel::spawn(QUILBOX_EXE, sc.args, d.path().string()));
        clean_us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
        ASSERT_EQ(code, 0);
        d.write(trel::ARCHIVE, trel::old_archive(sc));
        std::filesystem::remove(d / trel::BACKUP);
        ASSERT_EQ(trel::wait_for(trel::spawn(QUILBOX_EXE, sc.args, d.path().string())), 0);
        fresh = d.read(trel::ARCHIVE);
    }
    const auto new_contents = trel::contents(fresh).value();
    const bool old_is_current = sc.label != "convert";
    const auto old_contents =
        old_is_current ? trel::contents(trel::old_archive(sc)).value() : std::map<std::string, std::string>{};

    std::mt19937 rng(20261222);
    std::uniform_real_distribution<double> moment(0.0, clean_us * 1.2);
    int killed = 0, finished = 0, old_left = 0, new_left = 0;
    for (int i = 0; i < KILLS; ++i) {
        const double at_us = moment(rng);
        const std::string where = sc.label + " killed after " + std::to_string(static_cast<int>(at_us)) + " us";
        tsup::TempDir d;
        trel::lay_out(d, sc);
        pid_t pid = trel::spawn(QUILBOX_EXE, sc.args, d.path().string());
        std::this_thread::sleep_for(std::chrono::duration<double, std::micro>(at_us));
        kill(pid, SIGKILL);
        int code = trel::wait_for(pid);
        (code == 128 + SIGKILL ? killed : finished)++;

        trel::Left left = trel::judge(d, sc, fresh);
        ASSERT_TRUE(left == trel::Left::old_archive || left == trel::Left::new_archive)
            << where << ": " << trel::left_name(left);
        if (left == trel::Left::new_archive) {
            ++new_left;
            expect_intact(d, new_contents, where);
        } else {
            ++old_left;
            if (old_is_current) expect_intact(d, old_contents, where);
        }

        // The next run, from the old archive, with whatever was left behind.
        d.write(trel::ARCHIVE, trel::old_archive(sc));
        auto again = tsup::run(QUILBOX_EXE, sc.args, d.path());
        EXPECT_EQ(again.exit_code, 0) << where << ", then run again\n" << again.err;
        EXPECT_EQ(d.read(trel::ARCHIVE), fresh) << where << ", then run again";
        EXPECT_TRUE(trel::strays(d, sc).empty())
            << where << ", then run again, left " << trel::joined(trel::strays(d, sc));
    }
    std::printf(
        "[ kills  ] %s of %d members (clean run %.0f us): %d killed, %d finished first; old %d, new %d, damaged 0\n",
        sc.label.c_str(), MEMBERS, clean_us, killed, finished, old_left, new_left);
}

// A rename rewrites a directory of many pages: a kill that stops a write of
// it part way must not leave records of both directories (a record lost and
// another twice). Every listing after a kill is the old one or the new one.
TEST(KilledRename, OfALargeDirectoryLeavesTheOldOrTheNewDirectory) {
    constexpr int RENAME_MEMBERS = 3400;  // 64,600 bytes of records: sixteen pages
    constexpr int RENAME_KILLS = 1000;
    std::vector<tsup::FixtureMember> m;
    for (int i = 0; i < RENAME_MEMBERS; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "f%04d.c", i);
        m.push_back({name, std::string("x") + name + "\n", 0});
    }
    const std::string lib = tsup::make_archive(m);
    const std::vector<std::string> args = {"-vq", trel::ARCHIVE, "f0100.c", "z.c"};
    auto listing_of = [](const tsup::TempDir& d) { return tsup::run(QUILBOX_EXE, {"-lq", trel::ARCHIVE}, d.path()); };

    std::string old_listing, new_listing;
    double clean_us = 0;
    {
        tsup::TempDir d;
        d.write(trel::ARCHIVE, lib);
        old_listing = listing_of(d).out;
        auto t0 = std::chrono::steady_clock::now();
        ASSERT_EQ(trel::wait_for(trel::spawn(QUILBOX_EXE, args, d.path().string())), 0);
        clean_us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
        new_listing = listing_of(d).out;
        ASSERT_NE(new_listing, old_listing);
    }
    // The directory is written at the end of the run: most kills land in its
    // last half.
    std::mt19937 rng(3400);
    std::uniform_real_distribution<double> moment(clean_us * 0.5, clean_us * 1.1);
    int killed = 0, old_left = 0, new_left = 0;
    tsup::TempDir d;
    for (int i = 0; i < RENAME_KILLS; ++i) {
        const double at_us = moment(rng);
        d.write(trel::ARCHIVE, lib);
        pid_t pid = trel::spawn(QUILBOX_EXE, args, d.path().string());
        std::this_thread::sleep_for(std::chrono::duration<double, std::micro>(at_us));
        kill(pid, SIGKILL);
        if (trel::wait_for(pid) == 128 + SIGKILL) ++killed;
        auto listing = listing_of(d);
        ASSERT_EQ(listing.exit_code, 0) << "killed after " << static_cast<int>(at_us) << " us\n" << listing.err;
        ASSERT_TRUE(listing.out == old_listing || listing.out == new_listing)
            << "killed after " << static_cast<int>(at_us) << " us: the directory is neither the old nor the new one";
        ++(listing.out == new_listing ? new_left : old_left);
    }
    // The next run takes over what the killed ones left.
    d.write(trel::ARCHIVE, lib);
    EXPECT_EQ(tsup::run(QUILBOX_EXE, args, d.path()).exit_code, 0);
    EXPECT_EQ(listing_of(d).out, new_listing);
    std::printf(
        "[ kills  ] rename of %d members (clean run %.0f us): %d kills, %d stopped the run; old %d, new %d, "
        "mixed 0\n",
        RENAME_MEMBERS, clean_us, RENAME_KILLS, killed, old_left, new_left);
}

INSTANTIATE_TEST_SUITE_P(Commands, KilledRun, ::testing::ValuesIn(big_scenarios()),
                         [](const ::testing::TestParamInfo<Scenario>& p) { return p.param.label; });

}  // namespace
