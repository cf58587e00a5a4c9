// Every command that changes an archive, and extract, stopped by SIGINT,
// SIGTERM or SIGHUP at random moments of a run on a 500-member archive (a
// fixed seed, so that a failure can be replayed). A stopped run removes its
// scratch and temporary files, prints its one line and ends with 128 plus the
// signal; the archive and the backup are as they were (a quick update: as
// they were, or the backup holds the archive as it was; a quick update that
// makes the archive leaves none). A run that the
// signal did not stop is complete: the signal came while it put its result
// in place, or after it ended.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include "faults.h"
#include "quilbox_run.h"
#include "scenario.h"
#include "spawn.h"

namespace {

using trel::Scenario;

constexpr int MEMBERS = 500;
constexpr int RUNS = 60;  // per command
constexpr int SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};
const std::string OLD_BACKUP = "the backup of an earlier run\n";

// The line a stopped run ends with, by its command.
std::string stop_line(const Scenario& sc) {
    const std::string& option = sc.args[0];
    if (option.find('x') != std::string::npos) return "\nInterrupted; no file was left half-written\n";
    if (option.find('t') != std::string::npos) {
        return "\nInterrupted; if " + trel::ARCHIVE + " is damaged, " + trel::BACKUP + " holds it as it was\n";
    }
    return "\nInterrupted; " + trel::ARCHIVE + " was left as it was\n";
}

std::vector<Scenario> scenarios() {
    const auto m = trel::many_members(MEMBERS);
    std::string old_layout;
    for (const auto& x : m) old_layout += "-ARCHIVE- " + x.name + " " + std::to_string(x.data.size()) + "\r\n" + x.data;
    std::map<std::string, std::string> with_files = {{trel::ARCHIVE, tsup::make_archive(m)},
                                                     {trel::BACKUP, OLD_BACKUP}};
    // A hundred files to store, replacing members and adding new ones.
    std::vector<std::string> names;
    std::mt19937 rng(100);
    for (int i = 0; i < 100; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "%c%03d.c", i % 2 ? 'f' : 'g', i * 4);
        names.push_back(name);
        with_files[name] = trel::random_letters(rng);
    }
    auto with_names = [&](std::vector<std::string> args) {
        args.insert(args.end(), names.begin(), names.end());
        return args;
    };
    std::map<std::string, std::string> without_archive = with_files;
    without_archive.erase(trel::ARCHIVE);
    without_archive.erase(trel::BACKUP);
    std::vector<std::string> extract = {"-x", trel::ARCHIVE};
    for (int i = 0; i < MEMBERS; i += 2) extract.push_back(m[static_cast<size_t>(i)].name);
    std::map<std::string, std::string> archive_only = {{trel::ARCHIVE, tsup::make_archive(m)},
                                                       {trel::BACKUP, OLD_BACKUP}};
    return {
        {"update", with_names({"-u", trel::ARCHIVE}), with_files},
        {"quick_update", with_names({"-t", trel::ARCHIVE}), with_files, true},
        {"quick_update_new", with_names({"-t", trel::ARCHIVE}), without_archive, true},
        {"delete", {"-d", trel::ARCHIVE, "f000.c", "f250.c", "f499.c"}, archive_only},
        {"rename", {"-v", trel::ARCHIVE, "f100.c", "z.c"}, archive_only, true},
        {"convert", {"-c", trel::ARCHIVE}, {{trel::ARCHIVE, old_layout}, {trel::BACKUP, OLD_BACKUP}}},
        {"extract", extract, archive_only, false, true},
    };
}

// Files of the directory other than those it started with, the archive's
// backup and, for extract, the members it takes out whole.
std::vector<std::string> strays(const tsup::TempDir& d, const Scenario& sc,
                                const std::map<std::string, std::string>& extracted) {
    std::vector<std::string> out;
    for (const auto& f : d.files()) {
        if (sc.files.count(f) || f == trel::BACKUP) continue;
        auto it = extracted.find(f);
        if (it != extracted.end() && d.read(f) == it->second) continue;
        out.push_back(f);
    }
    return out;
}

class StoppedRun : public ::testing::TestWithParam<Scenario> {};

TEST_P(StoppedRun, CleansUpAndLeavesTheArchiveAsItWasOrFinishes) {
    // Whatever the test itself was started with, its runs start with the
    // signals at their defaults, as from a shell in the foreground.
    for (int sig : SIGNALS) signal(sig, SIG_DFL);
    const Scenario& sc = GetParam();
    const std::string old = sc.files.count(trel::ARCHIVE) ? sc.files.at(trel::ARCHIVE) : "<absent>";
    const std::string old_backup = sc.files.count(trel::BACKUP) ? OLD_BACKUP : "<absent>";
    std::string finished_archive, finished_backup;
    std::map<std::string, std::string> extracted;
    double clean_us = 1e9;  // the fastest of three clean runs: the machine may be busy
    for (int i = 0; i < 3; ++i) {
        tsup::TempDir d;
        trel::lay_out(d, sc);
        auto t0 = std::chrono::steady_clock::now();
        ASSERT_EQ(trel::wait_for(trel::spawn(QUILBOX_EXE, sc.args, d.path().string())), 0);
        clean_us = std::min(clean_us,
                            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
        finished_archive = d.read(trel::ARCHIVE);
        finished_backup = trel::read_or_absent(d, trel::BACKUP);
        for (const auto& f : d.files()) {
            if (!sc.files.count(f) && f != trel::BACKUP) extracted[f] = d.read(f);
        }
    }

    std::mt19937 rng(20261225);
    std::uniform_real_distribution<double> moment(0.0, clean_us * 1.1);
    int sent = 0, stopped = 0, early_stops = 0, finished = 0;
    tsup::TempDir err_dir;
    const std::string err_path = (err_dir / "err").string();
    for (int i = 0; i < RUNS; ++i) {
        const int sig = SIGNALS[i % 3];
        const double at_us = moment(rng);
        const std::string where = sc.label + ", signal " + std::to_string(sig) + " after " +
                                  std::to_string(static_cast<int>(at_us)) + " us";
        tsup::TempDir d;
        trel::lay_out(d, sc);
        std::filesystem::remove(err_path);  // a run stopped before it starts makes none
        pid_t pid = trel::spawn(QUILBOX_EXE, sc.args, d.path().string(), {}, "", err_path);
        std::this_thread::sleep_for(std::chrono::duration<double, std::micro>(at_us));
        kill(pid, sig);
        ++sent;
        const int code = trel::wait_for(pid);
        const std::string err = std::filesystem::exists(err_path) ? tsup::read_file(err_path) : "";
        const std::string archive = trel::read_or_absent(d, trel::ARCHIVE);
        const std::string backup = trel::read_or_absent(d, trel::BACKUP);
        EXPECT_EQ(strays(d, sc, extracted), std::vector<std::string>{}) << where << ": left behind";
        if (code == 0) {
            ++finished;
            EXPECT_EQ(archive, finished_archive) << where << ": finished, but not with its result";
            if (!sc.read_only) {
                EXPECT_EQ(backup, finished_backup) << where << ": finished";
            }
            for (const auto& [name, bytes] : extracted) {
                EXPECT_EQ(d.read(name), bytes) << where << ": " << name;
            }
            continue;
        }
        ++stopped;
        ASSERT_EQ(code, 128 + sig) << where << "\n" << err;
        // A signal before the run set its handlers up ends it before it has
        // looked at the archive, with no line.
        const std::string line = stop_line(sc);
        const bool early = std::string(tsup::TITLE).compare(0, err.size(), err) == 0;
        early_stops += early;
        if (!early) {
            EXPECT_EQ(err.substr(err.size() < line.size() ? 0 : err.size() - line.size()), line) << where;
        }
        if (sc.in_place && sc.label == "quick_update") {
            EXPECT_TRUE(archive == old || backup == old) << where << ": neither the archive nor its backup is old";
        } else {
            EXPECT_EQ(archive, old) << where << ": the archive changed";
            EXPECT_EQ(backup, old_backup) << where << ": the backup changed";
        }
    }
    std::printf(
        "[ signals ] %s of %d members (clean run %.0f us): %d sent, %d stopped the run (%d before its handlers), "
        "%d finished\n",
        sc.label.c_str(), MEMBERS, clean_us, sent, stopped, early_stops, finished);
}

INSTANTIATE_TEST_SUITE_P(Commands, StoppedRun, ::testing::ValuesIn(scenarios()),
                         [](const ::testing::TestParamInfo<Scenario>& p) { return p.param.label; });

// A quick update whose new directory is written is done: a stop that comes
// at its last close (held there by the faulty build until the signal is
// sent) changes neither its result nor its lines.
TEST(StoppedQuickUpdate, AfterItsDirectoryIsWrittenEndsWithItsOwnResult) {
    const std::map<std::string, std::string> files = {{trel::ARCHIVE, trel::small_archive()}, {"d.c", "int d;\n"}};
    const std::vector<std::string> args = {"-t", trel::ARCHIVE, "d.c"};
    tsup::TempDir clean;
    tsup::TempDir io;
    for (const auto& [name, bytes] : files) clean.write(name, bytes);
    const std::string counts = (io / "counts").string();
    const std::string err = (io / "err").string();
    ASSERT_EQ(
        trel::wait_for(trel::spawn(QUILBOX_FAULTY_EXE, args, clean.path(), {"QB_FAULT_COUNTS=" + counts}, "", err)), 0);
    const std::string clean_err = tsup::read_file(err);
    const uint32_t closes = plat::faults::read_counts(counts)[plat::faults::kind_index("close")];
    for (int sig : SIGNALS) {
        tsup::TempDir d;
        for (const auto& [name, bytes] : files) d.write(name, bytes);
        const std::string hold = (io / "hold").string();
        pid_t pid = trel::spawn(QUILBOX_FAULTY_EXE, args, d.path(),
                                {"QB_FAULT_KIND=close", "QB_FAULT_AT=" + std::to_string(closes), "QB_FAULT_ERRNO=hold",
                                 "QB_FAULT_HOLD=" + hold},
                                "", err);
        ASSERT_TRUE(trel::eventually([&] { return std::filesystem::exists(hold); })) << "never came to its last close";
        kill(pid, sig);
        std::filesystem::remove(hold);
        EXPECT_EQ(trel::wait_for(pid), 0) << "signal " << sig;
        EXPECT_EQ(tsup::read_file(err), clean_err) << "signal " << sig;
        EXPECT_EQ(d.read(trel::ARCHIVE), clean.read(trel::ARCHIVE)) << "signal " << sig;
    }
}

}  // namespace
