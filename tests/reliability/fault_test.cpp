// Every system call a command makes, made to fail in turn: whatever goes
// wrong, the archive is byte for byte the old one or the new one (or, for the
// commands that change it in place, the backup holds the old one), no scratch
// file is left, and a run that did not finish says so with its exit code.
#include <gtest/gtest.h>

#include <cstdio>

#include "scenario.h"

namespace {

using trel::Left;
using trel::Scenario;

struct Reference {
    tsup::RunResult result;
    std::string archive;               // what a clean run leaves
    std::vector<uint32_t> counts;      // calls of each kind in a clean run
    std::vector<std::string> partial;  // what clean runs with fewer names leave
};

tsup::RunResult run_faulty(const tsup::TempDir& d, const Scenario& sc, std::vector<std::string> env) {
    tsup::RunOptions opts;
    opts.env = std::move(env);
    return tsup::run(QUILBOX_FAULTY_EXE, sc.args, d.path(), opts);
}

// A clean run of the real program, and the same run of the faulty build
// counting its calls (it must do exactly what the real one does).
void reference(const Scenario& sc, Reference* ref) {
    {
        tsup::TempDir d;
        trel::lay_out(d, sc);
        ref->result = tsup::run(QUILBOX_EXE, sc.args, d.path());
        ref->archive = trel::read_or_absent(d, trel::ARCHIVE);
    }
    for (const auto& args : sc.partial_args) {
        tsup::TempDir d;
        trel::lay_out(d, sc);
        tsup::run(QUILBOX_EXE, args, d.path());
        ref->partial.push_back(trel::read_or_absent(d, trel::ARCHIVE));
    }
    tsup::TempDir d;
    tsup::TempDir counts;
    trel::lay_out(d, sc);
    auto r = run_faulty(d, sc, {"QB_FAULT_COUNTS=" + (counts / "counts").string()});
    EXPECT_EQ(r.exit_code, ref->result.exit_code) << sc.label;
    EXPECT_EQ(r.out, ref->result.out) << sc.label;
    EXPECT_EQ(trel::read_or_absent(d, trel::ARCHIVE), ref->archive) << sc.label;
    ref->counts = plat::faults::read_counts((counts / "counts").string());
}

// One letter per fault point for the map printed after a sweep.
char letter(Left l) {
    switch (l) {
    case Left::old_archive: return 'o';
    case Left::new_archive: return 'n';
    case Left::partial: return 'p';
    case Left::same_members: return 's';
    case Left::old_in_backup: return 'b';
    case Left::damaged: return 'X';
    }
    return '?';
}

bool asks_backup(const Scenario& sc) { return sc.args[0].find('n') == std::string::npos; }

class FaultSweep : public ::testing::TestWithParam<Scenario> {};

// Each call that can fail, failed on its own with the error the system gives.
TEST_P(FaultSweep, EveryFailingCallLeavesOldOrNew) {
    const Scenario& sc = GetParam();
    Reference ref;
    reference(sc, &ref);
    ASSERT_EQ(ref.result.exit_code, 0) << ref.result.err;

    std::map<Left, int> tally;
    std::string map;  // per kind, what each N left
    int points = 0;
    int backup_usable = 0, backup_damaged = 0;  // what an unfinished in-place change left beside the backup
    for (int k = 0; k < plat::faults::KIND_COUNT; ++k) {
        if (ref.counts[k] > 0) map += std::string(map.empty() ? "" : " ") + plat::faults::KINDS[k] + ":";
        for (uint32_t n = 1; n <= ref.counts[k]; ++n) {
            const std::string kind = plat::faults::KINDS[k];
            tsup::TempDir d;
            trel::lay_out(d, sc);
            auto r = run_faulty(d, sc, {"QB_FAULT_KIND=" + kind, "QB_FAULT_AT=" + std::to_string(n)});
            const std::string where = sc.label + ": " + kind + " #" + std::to_string(n) + " failing";
            ++points;
            Left left = trel::judge(d, sc, ref.archive, ref.partial);
            ++tally[left];
            map += letter(left);
            // A backup left as a second name of the archive would have the
            // next quick update copy the archive onto itself.
            if (d.exists(trel::ARCHIVE) && d.exists(trel::BACKUP)) {
                EXPECT_FALSE(std::filesystem::equivalent(d / trel::ARCHIVE, d / trel::BACKUP))
                    << where << ": the backup is another name of the archive";
            }
            if (left == Left::damaged && sc.in_place && !asks_backup(sc)) {
                // Without a backup copy an unfinished in-place change is not
                // undone: that is what -n costs. The run must say it failed.
                EXPECT_EQ(r.exit_code, 8) << where << ": reported success over a damaged archive";
                continue;
            }
            EXPECT_NE(left, Left::damaged)
                << where << "\narchive now: " << tsup::show(trel::read_or_absent(d, trel::ARCHIVE));
            // A delete that the system refuses leaves its file; the next run
            // takes the scratch file over.
            if (kind != "unlink") {
                EXPECT_TRUE(trel::strays(d, sc).empty()) << where << " left " << trel::joined(trel::strays(d, sc));
            }
            EXPECT_LT(r.exit_code, 128) << where << " crashed\n" << r.err;
            if (sc.read_only) continue;
            if (left == Left::old_in_backup) {
                // The archive was changed in place and the change did not
                // finish: the backup is the way back. A run that says it
                // succeeded must have left a usable archive all the same.
                bool usable = trel::consistent(d);
                ++(usable ? backup_usable : backup_damaged);
                if (r.exit_code == 0) {
                    EXPECT_TRUE(usable) << where << ": reported success over a damaged archive";
                }
                continue;
            }
            if (left == Left::new_archive || left == Left::partial || left == Left::same_members) {
                // A command that changes the archive in place may have written
                // all of it and still not be sure of it (a failed cut or close).
                if (sc.in_place && r.exit_code == 8) continue;
                EXPECT_EQ(r.exit_code, 0) << where << ": the archive was replaced but the run failed\n" << r.err;
                if (!sc.in_place && sc.files.count(trel::ARCHIVE) && asks_backup(sc)) {
                    EXPECT_EQ(trel::read_or_absent(d, trel::BACKUP), trel::old_archive(sc)) << where;
                }
            } else {
                EXPECT_TRUE(r.exit_code == 8 || r.exit_code == 4)
                    << where << ": the archive was not changed, exit " << r.exit_code << "\n"
                    << r.err;
            }
        }
    }
    // The faults took effect: some of them stopped the command.
    if (!sc.read_only) {
        EXPECT_GT(tally[Left::old_archive], 0) << sc.label << ": no fault stopped the command";
    }
    std::printf(
        "[ faults ] %s: %d fault points: %s %d, new %d (of which a file skipped %d, a member stored "
        "another way %d), old in .bak %d (archive usable %d, damaged %d), %s %d\n",
        sc.label.c_str(), points, sc.read_only ? "unchanged" : "old",
        tally[Left::old_archive] + (sc.read_only ? tally[Left::new_archive] : 0),
        sc.read_only ? 0 : tally[Left::new_archive] + tally[Left::partial] + tally[Left::same_members],
        tally[Left::partial], tally[Left::same_members], tally[Left::old_in_backup], backup_usable, backup_damaged,
        sc.in_place && !asks_backup(sc) ? "damaged without a backup" : "lost", tally[Left::damaged]);
    std::printf(
        "[ faults ] %s, by call (o old, n new, p new without a skipped file, s new with a member stored "
        "another way, b old in .bak, X damaged): %s\n",
        sc.label.c_str(), map.c_str());
}

// Interrupted calls are made again and short writes followed up: the run
// ends as a clean one does.
TEST_P(FaultSweep, InterruptedAndShortCallsChangeNothing) {
    const Scenario& sc = GetParam();
    Reference ref;
    reference(sc, &ref);
    const char* retried[] = {"open",   "create", "read", "write", "ftruncate", "fsync",
                             "rename", "unlink", "flock", "stat", "lstat",    "fstat"};
    for (const std::string kind : retried) {
        int k = plat::faults::kind_index(kind);
        for (uint32_t n = 1; n <= ref.counts[k]; ++n) {
            for (const std::string how : {"EINTR", "short"}) {
                if (how == "short" && kind != "write") continue;
                tsup::TempDir d;
                trel::lay_out(d, sc);
                auto r = run_faulty(
                    d, sc, {"QB_FAULT_KIND=" + kind, "QB_FAULT_AT=" + std::to_string(n), "QB_FAULT_ERRNO=" + how});
                const std::string where = sc.label + ": " + kind + " #" + std::to_string(n) + " " + how;
                EXPECT_EQ(r.exit_code, ref.result.exit_code) << where << "\n" << r.err;
                EXPECT_EQ(r.out, ref.result.out) << where;
                EXPECT_EQ(trel::read_or_absent(d, trel::ARCHIVE), ref.archive) << where;
                EXPECT_TRUE(trel::strays(d, sc).empty()) << where << " left " << trel::joined(trel::strays(d, sc));
            }
        }
    }
}

// The process killed just before each call in turn. Scratch files may stay
// behind; the archive is old or new, and the next run does its work all the
// same.
TEST_P(FaultSweep, KilledBeforeAnyCallLeavesOldOrNewAndTheNextRunWorks) {
    const Scenario& sc = GetParam();
    Reference ref;
    reference(sc, &ref);
    std::map<Left, int> tally;
    std::string map;  // per kind, what each N left
    int points = 0;
    for (int k = 0; k < plat::faults::KIND_COUNT; ++k) {
        if (ref.counts[k] > 0) map += std::string(map.empty() ? "" : " ") + plat::faults::KINDS[k] + ":";
        for (uint32_t n = 1; n <= ref.counts[k]; ++n) {
            const std::string kind = plat::faults::KINDS[k];
            const std::string where = sc.label + ": killed before " + kind + " #" + std::to_string(n);
            tsup::TempDir d;
            trel::lay_out(d, sc);
            auto r = run_faulty(d, sc,
                                {"QB_FAULT_KIND=" + kind, "QB_FAULT_AT=" + std::to_string(n), "QB_FAULT_ERRNO=crash"});
            ASSERT_EQ(r.exit_code, 128 + 9) << where;
            ++points;
            Left left = trel::judge(d, sc, ref.archive, ref.partial);
            ++tally[left];
            map += letter(left);
            // A file taken out is put in place only when whole.
            EXPECT_TRUE(trel::no_partial_extract(d, sc)) << where << " left b.c incomplete";
            if (sc.read_only || sc.in_place) {
                // Only an in-place change without its backup copy may be cut short unprotected.
                if (asks_backup(sc) || !sc.in_place) {
                    EXPECT_NE(left, Left::damaged)
                        << where << "\narchive now: " << tsup::show(trel::read_or_absent(d, trel::ARCHIVE));
                }
                continue;
            }
            EXPECT_NE(left, Left::damaged)
                << where << "\narchive now: " << tsup::show(trel::read_or_absent(d, trel::ARCHIVE));

            // Start again from the old archive, with whatever the killed run left.
            if (sc.files.count(trel::ARCHIVE)) {
                d.write(trel::ARCHIVE, trel::old_archive(sc));
            } else {
                std::filesystem::remove(d / trel::ARCHIVE);
            }
            auto again = tsup::run(QUILBOX_EXE, sc.args, d.path());
            EXPECT_EQ(again.exit_code, 0) << where << ", then run again:\n" << again.err;
            EXPECT_EQ(trel::read_or_absent(d, trel::ARCHIVE), ref.archive) << where << ", then run again";
            EXPECT_TRUE(trel::strays(d, sc).empty())
                << where << ", then run again, left " << trel::joined(trel::strays(d, sc));
        }
    }
    std::printf("[ kills  ] %s: %d kill points: %s %d, new %d, old in .bak %d, damaged %d\n", sc.label.c_str(), points,
                sc.read_only ? "unchanged" : "old",
                tally[Left::old_archive] + (sc.read_only ? tally[Left::new_archive] : 0),
                sc.read_only ? 0 : tally[Left::new_archive], tally[Left::old_in_backup], tally[Left::damaged]);
    std::printf("[ kills  ] %s, by call: %s\n", sc.label.c_str(), map.c_str());
}

// An update that stops at the rename that would put its new archive in
// place, by a failure or a kill, and then a quick update: it keeps every
// member, although the old archive had just been given the backup's name too.
TEST(AfterAFailedInstall, TheNextQuickUpdateKeepsEveryMember) {
    const Scenario sc = trel::scenarios()[0];
    ASSERT_EQ(sc.label, "update");
    const auto before = trel::contents(trel::old_archive(sc));
    ASSERT_TRUE(before.has_value());
    for (const std::string how : {"EIO", "crash"}) {
        SCOPED_TRACE("the rename: " + how);
        tsup::TempDir d;
        trel::lay_out(d, sc);
        auto r = run_faulty(d, sc, {"QB_FAULT_KIND=rename", "QB_FAULT_AT=1", "QB_FAULT_ERRNO=" + how});
        ASSERT_EQ(r.exit_code, how == "EIO" ? 8 : 128 + 9) << r.err;
        EXPECT_EQ(d.read(trel::ARCHIVE), trel::old_archive(sc));
        if (how == "EIO") {
            EXPECT_FALSE(d.exists(trel::BACKUP)) << "the backup name just made was left";
        }
        d.write("e.c", "int e;\n");
        auto t = tsup::run(QUILBOX_EXE, {"-tq", trel::ARCHIVE, "e.c"}, d.path());
        EXPECT_EQ(t.exit_code, 0) << t.err;
        auto after = trel::contents(d.read(trel::ARCHIVE));
        ASSERT_TRUE(after.has_value()) << "the archive no longer reads";
        auto want = *before;
        want["e.c"] = "int e;\n";
        EXPECT_EQ(*after, want);
        EXPECT_EQ(d.read(trel::BACKUP), trel::old_archive(sc));
    }
}

INSTANTIATE_TEST_SUITE_P(Commands, FaultSweep, ::testing::ValuesIn(trel::scenarios()),
                         [](const ::testing::TestParamInfo<Scenario>& p) { return p.param.label; });

}  // namespace
