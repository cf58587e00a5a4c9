// What a command leaves when the system fails it, in one place: every call
// it makes failed in turn (and the process killed before each), writes that
// fail from some point on, and a disk that fills up (under a file-size
// limit, a real small file system at every level of free space, and the
// update's check of the room before each file). Whatever goes wrong, the
// archive is byte for byte the old one or the new one (or, for the commands
// that change it in place, the backup holds the old one), no scratch file is
// left, and a run that did not finish says so with its exit code.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "archive/format/archive.h"
#include "archive/commands/commands.h"
#include "archive/run/workspace.h"
#include "frontend/quilbox_reporter.h"
#include "platform/console.h"
#include "quilbox_run.h"
#include "scenario.h"
#include "sys.h"

namespace {

using trel::Left;
using trel::Scenario;
using tsup::FixtureMember;
using tsup::TempDir;

// ---- Every system call failed in turn, through the fault-injecting build.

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

// True when the file system of d makes unnamed files (O_TMPFILE).
bool makes_unnamed_files(const TempDir& d) {
    int fd = ::open(d.path().c_str(), O_TMPFILE | O_WRONLY, 0600);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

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
            EXPECT_EQ(r.err.find("is not an archive file"), std::string::npos)
                << where << ": a failed call taken for a file that is no archive";
            EXPECT_EQ(r.err.find("not found in"), std::string::npos)
                << where << ": a failed call taken for a member that is not there";
            EXPECT_EQ(r.err.find("lies outside the archive"), std::string::npos)
                << where << ": a failed call taken for a damaged archive";
            if (sc.read_only) {
                // A run that only reads fails, or gives all that a clean run gives.
                if (r.exit_code == 0) {
                    EXPECT_EQ(r.out, ref.result.out) << where << ": a part of the result, with success";
                    if (sc.label == "extract") {
                        EXPECT_EQ(trel::read_or_absent(d, "b.c"), trel::EXTRACTED) << where;
                    }
                }
                continue;
            }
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
    const char* retried[] = {"open",   "create", "read",  "write", "ftruncate", "fsync",
                             "rename", "unlink", "flock", "stat",  "lstat",     "fstat"};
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
// behind (but no name of an extract's, where its files are unnamed until
// whole); the archive is old or new, and the next run does its work all the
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
            // A file taken out is put in place only when whole; made unnamed
            // until then, where the file system allows, it leaves no other name.
            EXPECT_TRUE(trel::no_partial_extract(d, sc)) << where << " left b.c incomplete";
            if (sc.label == "extract" && makes_unnamed_files(d)) {
                EXPECT_TRUE(trel::strays(d, sc).empty()) << where << " left " << trel::joined(trel::strays(d, sc));
            }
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

// qbtool's readers with each call failed in turn: each run fails, or gives
// all that a clean run gives (what it prints, the files it writes), and the
// archive is never changed. The test is strict: a check it had no memory
// for is a note, which then fails the run.
TEST(QbtoolReaders, EveryFailingCallEndsNonZeroOrGivesTheWholeResult) {
    const std::vector<std::vector<std::string>> commands = {{"list", trel::ARCHIVE},
                                                            {"list", "--json", trel::ARCHIVE},
                                                            {"test", "--strict", trel::ARCHIVE},
                                                            {"extract", "-d", "out", trel::ARCHIVE},
                                                            {"extract", "--stdout", trel::ARCHIVE, "b.c"}};
    const std::string lib = trel::small_archive();
    auto lay_out = [&](const TempDir& d) {
        d.write(trel::ARCHIVE, lib);
        std::filesystem::create_directory(d / "out");
    };
    for (const auto& args : commands) {
        TempDir clean;
        TempDir counts;
        lay_out(clean);
        tsup::RunOptions counting;
        counting.env = {"QB_FAULT_COUNTS=" + (counts / "counts").string()};
        const tsup::RunResult ref = tsup::run(QBTOOL_FAULTY_EXE, args, clean.path(), counting);
        ASSERT_EQ(ref.exit_code, 0) << args[0] << ": " << ref.err;
        const auto made = clean.snapshot();
        const std::vector<uint32_t> n_calls = plat::faults::read_counts((counts / "counts").string());
        int points = 0, failed = 0;
        for (int k = 0; k < plat::faults::KIND_COUNT; ++k) {
            for (uint32_t n = 1; n <= n_calls[k]; ++n) {
                TempDir d;
                lay_out(d);
                tsup::RunOptions opts;
                opts.env = {std::string("QB_FAULT_KIND=") + plat::faults::KINDS[k], "QB_FAULT_AT=" + std::to_string(n)};
                const tsup::RunResult r = tsup::run(QBTOOL_FAULTY_EXE, args, d.path(), opts);
                std::string where = "qbtool";
                for (const auto& a : args) where += " " + a;
                where += std::string(": ") + plat::faults::KINDS[k] + " #" + std::to_string(n) + " failing";
                ++points;
                EXPECT_LT(r.exit_code, 128) << where << " crashed\n" << r.err;
                EXPECT_EQ(d.read(trel::ARCHIVE), lib) << where << ": the archive was changed";
                EXPECT_EQ(r.err.find("is not an archive"), std::string::npos)
                    << where << ": a failed call taken for a file that is no archive";
                if (r.exit_code != 0) {
                    ++failed;
                    continue;
                }
                EXPECT_EQ(r.out, ref.out) << where << ": a part of the result, with success";
                EXPECT_TRUE(d.snapshot() == made) << where << ": other files than a clean run's, with success";
            }
        }
        std::printf("[ faults ] qbtool %s: %d fault points, %d failed, %d gave the whole result\n", args[0].c_str(),
                    points, failed, points - failed);
    }
}

// ---- A write that fails from some point on, in process: the commands'
// own handling of a failed write, without the program around them.

// Fails the write system call with ENOSPC from the Nth one on (files only:
// the console does not go through the table).
struct WriteFault {
    static inline int left = -1;  // writes still allowed; -1: never fail
    static inline bool fired = false;
    static inline ssize_t (*real)(int, const void*, size_t, off_t) = nullptr;

    static ssize_t write(int fd, const void* buf, size_t n, off_t at) {
        if (left == 0) {
            fired = true;
            errno = ENOSPC;
            return -1;
        }
        if (left > 0) --left;
        return real(fd, buf, n, at);
    }

    explicit WriteFault(int allowed) {
        real = plat::host::sys().pwrite;
        left = allowed;
        fired = false;
        plat::host::sys().pwrite = &WriteFault::write;
    }
    ~WriteFault() { plat::host::sys().pwrite = real; }
};

// Runs a command in process on dir/lib.arc with the names given.
int run_command(const TempDir& d, int (*command)(const qb::Session&, plat::File*), std::vector<std::string> names,
                bool compress = true) {
    static qb::Workspace work;
    qb::NameList* list = &work.names;
    qb::init_name_list(list);
    std::vector<const char*> given;
    for (const auto& n : names) given.push_back(n.c_str());
    qb::append_names(list, given.data(), static_cast<uint32_t>(given.size()));
    qb::sort_names(list);
    qb::remove_duplicate_names(list);
    qb::Session s;
    std::string path = d.path().string() + "/lib.arc";
    EXPECT_TRUE(qb::set_archive_path(path.c_str(), &s.names)) << path;
    s.quiet = true;
    s.compress_members = compress;
    s.work = &work;
    plat::File* f = plat::file_open(s.names.path, plat::OpenMode::update);
    EXPECT_NE(f, nullptr);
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
    for (int n = 0; n < 1000; ++n) {
        TempDir d;
        setup(d);
        int result;
        bool fired;
        {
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

// What qbtool pack says when the system refuses it: a folder that may not be
// written in (as a user without write permission meets it) and a read of
// a file that fails are named for what they are, for the tree pack and
// the flat one alike.
TEST(QbtoolPackFault, ARefusedScratchAndAFailedReadAreNamedForWhatTheyAre) {
    struct Case {
        std::vector<std::string> env;
        int code;
        std::string out, err;
    };
    const std::vector<Case> cases = {
        {{"QB_FAULT_KIND=create", "QB_FAULT_AT=1", "QB_FAULT_ERRNO=EACCES"}, 1, "",
         "qbtool pack: the archive's folder may not be written in; no archive was made\n"},
        {{"QB_FAULT_KIND=create", "QB_FAULT_AT=1", "QB_FAULT_ERRNO=EROFS"}, 1, "",
         "qbtool pack: the archive's folder may not be written in; no archive was made\n"},
        {{"QB_FAULT_KIND=read", "QB_FAULT_AT=", "QB_FAULT_NAME=b.c", "QB_FAULT_ERRNO=EIO"}, 1,
         "src/b.c: a read of it failed; left out\n", ""},
    };
    for (bool flat : {false, true}) {
        for (Case c : cases) {
            // The read of b.c's bytes: the flat pack reads its last byte
            // first, to leave out a final 0x1A.
            if (c.env[1] == "QB_FAULT_AT=") c.env[1] += flat ? "2" : "1";
            SCOPED_TRACE((flat ? "--flat " : "tree ") + c.env[0] + " " + c.env.back());
            TempDir d;
            d.write("src/a.c", "first\n");
            d.write("src/b.c", "second\n");
            std::vector<std::string> args = {"pack", "-q", "t.arc", "src"};
            if (flat) args.insert(args.begin() + 1, "--flat");
            tsup::RunOptions opts;
            opts.env = c.env;
            const tsup::RunResult r = tsup::run(QBTOOL_FAULTY_EXE, args, d.path(), opts);
            EXPECT_EQ(r.exit_code, c.code);
            EXPECT_EQ(r.out, c.out);
            EXPECT_EQ(r.err, c.err);
            EXPECT_EQ(d.exists("t.arc"), c.err.empty());
        }
    }
}

TEST(WriteFault, DeleteLeavesTheArchiveWhollyOldOrWhollyNew) {
    const std::string before = tsup::make_archive({A, B, C});
    const std::string after = tsup::make_archive({A, C});
    int writes = at_every_write([&](const TempDir& d) { d.write("lib.arc", before); },
                                [](const TempDir& d) { return run_command(d, qb::delete_members, {"b.c"}); },
                                [&](const TempDir& d, int result, bool fired) {
                                    if (fired) {
                                        EXPECT_EQ(result, 8);
                                        EXPECT_TRUE(d.read("lib.arc") == before);
                                        EXPECT_EQ(d.files(), (std::vector<std::string>{"lib.arc"}));
                                    } else {
                                        EXPECT_EQ(result, 0);
                                        EXPECT_TRUE(d.read("lib.arc") == after);
                                        EXPECT_EQ(d.files(), (std::vector<std::string>{"lib.arc", "lib.bak"}));
                                    }
                                });
    EXPECT_GT(writes, 1);
}

TEST(WriteFault, ConvertLeavesTheArchiveWhollyOldOrWhollyNew) {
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
            d.write("a.c", std::string(4000, 'A'));
            d.write("n.c", "new");
        },
        [](const TempDir& d) {
            return run_command(d, qb::quick_update, {(d / "a.c").string(), (d / "n.c").string()}, false);
        },
        [&](const TempDir& d, int result, bool fired) {
            if (fired) {
                EXPECT_EQ(result, 8);
            } else {
                EXPECT_EQ(result, 0);
                EXPECT_EQ(d.read("lib.bak"), before);
            }
        });
    EXPECT_GT(writes, 1);
}

// ---- A disk that fills up in the middle of a command, through the real
// program and the real host backend: a file-size limit, every write in turn
// made to fail with ENOSPC by strace, and a real file system filled to each
// level of free space in turn. The archive is left as it was, no scratch
// file stays, and the run ends with 8.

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

// The shell script that runs its arguments with no file allowed to grow past
// limit bytes, SIGXFSZ ignored so that the write fails with EFBIG as on a
// full disk.
std::string file_size_limit(size_t limit) {
    return "trap '' XFSZ; exec prlimit --fsize=" + std::to_string(limit) + " \"$@\"";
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
        auto r = run_in_shell(d, file_size_limit(limit), sc.args);
        expect_untouched(d, r, sc.label + " with files limited to " + std::to_string(limit) + " bytes");
        // The captured standard error is a file under the same limit.
        if (limit > 1) {
            EXPECT_NE(r.err.find("the disk is full"), std::string::npos) << r.err;
        }
    }
    // With just room enough the command succeeds.
    tsup::TempDir d;
    trel::lay_out(d, sc);
    auto r = run_in_shell(d, file_size_limit(fresh.size()), sc.args);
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
    const std::string noise = tsup::noise(30000, 5);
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
            auto r = run_in_shell(d, file_size_limit(limit), sc.args);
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

TEST(Update, FullDiskLeavesTheArchiveAsItWas) {
    // An archive as a quick update leaves it: blocks not in directory order,
    // and a member of 40,000 bytes.
    const std::string old = "CCC" + std::string(40000, 'z') + "old a\n" + tsup::dir_record("a.c", 6, 40003, 0) +
                            tsup::dir_record("c.c", 3, 0, 0) + tsup::dir_record("d.c", 40000, 3, 0) + tsup::trailer(3);
    // The first limit stops the copy of the old 40,000-byte member, the
    // second the new member after it, the third the directory.
    for (size_t limit : {20000, 40100, 40250}) {
        TempDir d;
        d.write("lib.arc", old);
        d.write("e.c", tsup::noise(200));
        tsup::RunResult r = run_in_shell(d, file_size_limit(limit), {"-uo", "lib", "e.c"});
        EXPECT_EQ(r.exit_code, 8) << limit;
        EXPECT_EQ(tsup::show(r.err),
                  tsup::show(tsup::TITLE + "\nError: the disk is full; lib.arc was left as it was\n"))
            << limit;
        EXPECT_EQ(d.read("lib.arc"), old) << limit;
        EXPECT_EQ(d.files(), (std::vector<std::string>{"e.c", "lib.arc"})) << limit;
    }
}

TEST(Extract, FullDiskRemovesTheIncompleteFile) {
    TempDir d;
    d.write("lib.arc", tsup::make_archive({{"big.c", std::string(5000, 'x'), 0}, {"small.c", "tiny", 0}}));
    tsup::RunResult r = run_in_shell(d, file_size_limit(2000), {"-x", "lib.arc", "big.c", "small.c"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(tsup::show(r.out), tsup::show("\nExtracted: small.c"));
    EXPECT_EQ(
        tsup::show(r.err),
        tsup::show(tsup::TITLE + "\nError: cannot write big.c (the disk is full); the incomplete file was removed" +
                   tsup::DONE));
    EXPECT_FALSE(d.exists("big.c"));
    EXPECT_EQ(d.read("small.c"), "tiny");
}

TEST(Extract, WhereNoUnnamedFileCanBeMadeTemporaryNamesServeAndTheFolderIsAskedOnce) {
    TempDir d;
    TempDir counts;
    d.write("lib.arc", tsup::make_archive({{"a.c", "first", 0}, {"b.c", "second", 0}, {"c.c", "third", 0}}));
    d.write("b.c", "replaced");
    tsup::RunOptions opts;
    opts.env = {"QB_FAULT_KIND=tmpfile", "QB_FAULT_AT=1+", "QB_FAULT_ERRNO=EOPNOTSUPP",
                "QB_FAULT_COUNTS=" + (counts / "counts").string()};
    tsup::RunResult r = tsup::run(QUILBOX_FAULTY_EXE, {"-xq", "lib.arc", "a.c", "b.c", "c.c"}, d.path(), opts);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(d.files(), (std::vector<std::string>{"a.c", "b.c", "c.c", "lib.arc"}));
    EXPECT_EQ(d.read("b.c"), "second");
    const std::vector<uint32_t> n = plat::faults::read_counts((counts / "counts").string());
    EXPECT_EQ(n[plat::faults::kind_index("tmpfile")], 1u);
}

INSTANTIATE_TEST_SUITE_P(Commands, RealFullDisk, ::testing::ValuesIn(real_disk_scenarios()),
                         [](const ::testing::TestParamInfo<Scenario>& p) { return p.param.label; });

INSTANTIATE_TEST_SUITE_P(Commands, DiskFull, ::testing::ValuesIn(full_disk_scenarios()),
                         [](const ::testing::TestParamInfo<Scenario>& p) { return p.param.label; });

// ---- The update's check of the free space before each file, in process
// with the system's answer about free space replaced: a file that does not
// fit is skipped, a disk with more than 4 GB free is never taken for a full
// one, and an answer is taken again for later files only far from the
// limit, less what the run wrote since.

// The answers the fake gives, one a call (the last one again once they run
// out), and the calls made.
std::vector<uint64_t> g_free_answers;
size_t g_free_calls = 0;

int fake_statvfs(const char*, struct statvfs* out) {
    uint64_t free_bytes = g_free_answers[std::min(g_free_calls, g_free_answers.size() - 1)];
    ++g_free_calls;
    std::memset(out, 0, sizeof *out);
    out->f_frsize = 1;
    out->f_bsize = 1;
    out->f_bavail = free_bytes;
    out->f_bfree = free_bytes;
    return 0;
}

// Runs update_archive on a new archive in d with the files a.c, b.c, ... of
// 1,000 bytes each, the free space answered from free_answers, and returns
// its result; *out receives what it wrote to standard output.
int update_with_free_space(const TempDir& d, std::vector<uint64_t> free_answers, std::string* out, int files = 1) {
    std::string dir = d.path().string() + "/";
    std::string archive = dir + "lib.arc";
    std::vector<std::string> paths;
    for (int i = 0; i < files; ++i) {
        std::string name = std::string(1, static_cast<char>('a' + i)) + ".c";
        d.write(name, std::string(1000, name[0]));
        paths.push_back(dir + name);
    }
    std::vector<const char*> list;
    for (const auto& p : paths) list.push_back(p.c_str());
    qb::Session s;
    s.compress_members = false;
    EXPECT_TRUE(qb::set_archive_path(archive.c_str(), &s.names)) << archive;
    static qb::Workspace work;
    qb::init_name_list(&work.names);
    EXPECT_EQ(qb::append_names(&work.names, list.data(), static_cast<uint16_t>(list.size())), qb::NameResult::ok);
    s.work = &work;
    static qb::QuilboxReporter reporter;
    s.reporter = &reporter;

    auto& sys = plat::host::sys();
    auto real = sys.statvfs;
    sys.statvfs = fake_statvfs;
    g_free_answers = std::move(free_answers);
    g_free_calls = 0;
    testing::internal::CaptureStdout();
    int result = qb::update_archive(s, nullptr);
    plat::con_flush(plat::Stream::out);
    *out = testing::internal::GetCapturedStdout();
    sys.statvfs = real;
    return result;
}

TEST(UpdateSpace, FileThatDoesNotFitIsSkipped) {
    TempDir d;
    std::string out;
    EXPECT_EQ(update_with_free_space(d, {1000}, &out), 8);
    EXPECT_EQ(out, "Not enough space on disk for this file\n");
    EXPECT_EQ(d.files(), std::vector<std::string>{"a.c"});
}

TEST(UpdateSpace, MoreThanFourGigabytesFreeIsRoom) {
    TempDir d;
    std::string out;
    // 4 GB + 10 bytes: cut to 32 bits it would read as 10 bytes free.
    EXPECT_EQ(update_with_free_space(d, {(uint64_t{1} << 32) + 10}, &out), 0);
    EXPECT_EQ(out, "\nAdding file a.c");
    EXPECT_EQ(d.read("lib.arc"), tsup::make_archive({{"a.c", std::string(1000, 'a')}}));
}

// Two files of 1,000 bytes; the first always fits. Whether the second asks
// again, and so meets the second answer of 500 bytes free, depends on how far
// the first answer, less the 1,019 bytes written for a.c, is from its need.
TEST(UpdateSpace, AskedAgainNearTheLimit) {
    constexpr uint64_t MARGIN = uint64_t{4} << 20;
    const std::string stored_b = "\nAdding file a.c\nAdding file b.c";
    const std::string refused_b = "\nAdding file a.c" "Not enough space on disk for this file\n";
    const struct {
        const char* label;
        uint64_t first_answer;
        size_t calls;
        std::string out;
    } cases[] = {
        {"a small disk", 3000, 2, refused_b},
        {"the run's own writes bring it near", MARGIN + 1500, 2, refused_b},
        {"far from the limit", MARGIN + 2100, 1, stored_b},
    };
    for (const auto& c : cases) {
        TempDir d;
        std::string out;
        EXPECT_EQ(update_with_free_space(d, {c.first_answer, 500}, &out, 2), 0) << c.label;
        EXPECT_EQ(out, c.out) << c.label;
        EXPECT_EQ(g_free_calls, c.calls) << c.label;
    }
}

}  // namespace
