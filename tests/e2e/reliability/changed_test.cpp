// A file written to while the update, the quick update or qbtool pack reads
// it: the run reads it once more and stores the version it then finds,
// whole; written to again, the file is left out with a line that says so.
// Each write is made while the fault backend holds a read of the file
// (QB_FAULT_KIND=read with QB_FAULT_NAME), so that it falls in the middle of
// the read every time.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "e2e.h"
#include "scenario.h"
#include "spawn.h"

namespace {

const std::string GROWN = "grow.c";
const std::string FIRST = std::string(1000, 'g') + "\n";
const std::string SECOND = FIRST + "int more;\n";
const std::string THIRD = SECOND + "int more_again;\n";

struct Case {
    std::string label;
    std::vector<std::string> before;  // a run that makes the archive the command starts from, or none
    std::string command;              // the command letters
    // The read of grow.c that takes its bytes: the update reads its last
    // byte first (a final 0x1A is not stored), the quick update does not.
    int data_read;
    bool one_core;  // no worker: the main thread reads the file at its turn
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.label; }

std::vector<std::string> args_of(const Case& c, bool with_grown) {
    std::vector<std::string> args = {c.command, trel::ARCHIVE, "other.c"};
    if (with_grown) args.push_back(GROWN);
    return args;
}

// A directory as the case starts from, grow.c holding first.
void set_up(const Case& c, const tsup::TempDir& d, const std::string& first) {
    d.write(GROWN, first);
    d.write("other.c", "int other(void) { return 1; }\n");
    if (!c.before.empty()) {
        d.write(GROWN, FIRST);
        tsup::run(QUILBOX_EXE, c.before, d.path());
        d.write(GROWN, first);
    }
}

struct Held {
    int exit_code = -1;
    std::string out;
    std::string err;
};

// Runs exe with args in d (on one core when one_core is set), holding every
// read of grow.c from its data_read-th on, and calls at_hold(k) while the
// k-th of them (from 1) is held.
Held run_holding(const std::string& exe, const std::vector<std::string>& args, int data_read, bool one_core,
                 const tsup::TempDir& d, const std::function<void(int)>& at_hold) {
    tsup::TempDir io;
    const std::string hold = (io / "hold").string();
    std::optional<trel::OneCore> pinned;
    if (one_core) pinned.emplace();
    pid_t pid = trel::spawn(exe, args, d.path().string(),
                            {"QB_FAULT_KIND=read", "QB_FAULT_NAME=" + GROWN,
                             "QB_FAULT_AT=" + std::to_string(data_read) + "+", "QB_FAULT_ERRNO=hold",
                             "QB_FAULT_HOLD=" + hold},
                            (io / "out").string(), (io / "err").string());
    for (int k = 1;; ++k) {
        EXPECT_TRUE(trel::eventually([&] { return std::filesystem::exists(hold) || trel::has_ended(pid); }))
            << "the run neither read grow.c nor ended";
        if (!std::filesystem::exists(hold)) break;
        at_hold(k);
        std::filesystem::remove(hold);
    }
    Held h;
    h.exit_code = trel::wait_for(pid);
    h.out = io.read("out");
    h.err = io.read("err");
    return h;
}

Held run_holding(const Case& c, const tsup::TempDir& d, const std::function<void(int)>& at_hold) {
    return run_holding(QUILBOX_FAULTY_EXE, args_of(c, true), c.data_read, c.one_core, d, at_hold);
}

void append(const tsup::TempDir& d, const std::string& bytes, const std::string& name = GROWN) {
    std::ofstream(d / name, std::ios::app | std::ios::binary) << bytes;
}

class ChangedWhileRead : public ::testing::TestWithParam<Case> {};

// Grown in the middle of its read: stored as a run that found it grown
// from the start stores it.
TEST_P(ChangedWhileRead, AFileGrownOnceIsStoredWholeAsItThenIs) {
    const Case& c = GetParam();
    tsup::TempDir expected;
    set_up(c, expected, SECOND);
    tsup::RunResult plain = tsup::run(QUILBOX_EXE, args_of(c, true), expected.path());
    tsup::TempDir d;
    set_up(c, d, FIRST);
    Held h = run_holding(c, d, [&](int k) {
        if (k == 1) append(d, SECOND.substr(FIRST.size()));
    });
    EXPECT_EQ(h.exit_code, plain.exit_code) << c.label;
    EXPECT_EQ(h.err, plain.err) << c.label;
    EXPECT_TRUE(d.snapshot() == expected.snapshot()) << c.label << ": the files left differ from a run on the grown file";
}

// Grown again while it is read once more: left out, as a run that is not
// given it leaves it (the archive's old member, if any, stays).
TEST_P(ChangedWhileRead, AFileGrownAgainWhileReadOnceMoreIsLeftOut) {
    const Case& c = GetParam();
    tsup::TempDir expected;
    set_up(c, expected, THIRD);
    tsup::RunResult without = tsup::run(QUILBOX_EXE, args_of(c, false), expected.path());
    tsup::TempDir d;
    set_up(c, d, FIRST);
    // The bytes are read a second time after the file is measured again,
    // which the update does by a read of its last byte.
    const int second_data_read = 1 + c.data_read;
    Held h = run_holding(c, d, [&](int k) {
        if (k == 1) append(d, SECOND.substr(FIRST.size()));
        if (k == second_data_read) append(d, THIRD.substr(SECOND.size()));
    });
    EXPECT_EQ(h.exit_code, 0) << c.label;
    EXPECT_NE(h.err.find("\nError: grow.c changed while it was read; left out"), std::string::npos)
        << c.label << ": standard error was\n"
        << h.err;
    EXPECT_TRUE(d.snapshot() == expected.snapshot()) << c.label << ": the files left differ from a run without grow.c";
}

INSTANTIATE_TEST_SUITE_P(
    Commands, ChangedWhileRead,
    ::testing::Values(Case{"update on a worker", {}, "-u", 2, false},
                      Case{"update on the main thread", {}, "-u", 2, true},
                      Case{"update replacing a member", {"-u", trel::ARCHIVE, "other.c", "grow.c"}, "-u", 2, false},
                      Case{"quick update on a worker", {}, "-t", 1, false},
                      Case{"quick update on the main thread", {}, "-t", 1, true},
                      // A stored member of the length the turn measured,
                      // which the longer version read must not overwrite
                      // where it lies.
                      Case{"quick update in place", {"-uo", trel::ARCHIVE, "other.c", "grow.c"}, "-to", 1, true}),
    [](const ::testing::TestParamInfo<Case>& i) {
        std::string n;
        for (char ch : i.param.label) n += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return n;
    });

}  // namespace

namespace {

// qbtool pack over the folder src, which holds grow.c and other.c.
struct PackCase {
    std::string label;
    std::vector<std::string> args;  // the archive is a.arc
    size_t length;                  // grow.c's first version: one piece, or two (more than 65,024 bytes)
    // The read of grow.c that takes its first bytes (the flat pack reads its
    // last byte first, for a final 0x1A), and the first read of them once more.
    int data_read;
    int again_read;
    bool one_core;  // no worker: nothing is read ahead, the turn reads the file
};

void PrintTo(const PackCase& c, std::ostream* os) { *os << c.label; }

const std::string PACKED = "a.arc";
const std::string GROWN_PATH = "src/" + GROWN;

void lay_out_src(const tsup::TempDir& d, size_t length) {
    d.write(GROWN_PATH, std::string(length, 'g'));
    d.write("src/other.c", "int other(void) { return 1; }\n");
}

// src as d holds it now, modes and times included, into e (grow.c left
// out unless with_grown), so that a pack there is the one a run that met
// the files as they now stand makes.
void copy_src(const tsup::TempDir& d, const tsup::TempDir& e, bool with_grown) {
    namespace fs = std::filesystem;
    std::vector<std::string> paths = {"src/other.c", "src"};
    if (with_grown) paths.insert(paths.begin(), GROWN_PATH);
    for (const std::string& p : paths) {
        if (p != "src") e.write(p, d.read(p));
        fs::permissions(e / p, fs::status(d / p).permissions());
        fs::last_write_time(e / p, fs::last_write_time(d / p));
    }
}

class PackChangedWhileRead : public ::testing::TestWithParam<PackCase> {};

TEST_P(PackChangedWhileRead, AFileGrownOnceIsStoredAsItsGrownVersion) {
    const PackCase& c = GetParam();
    tsup::TempDir d;
    lay_out_src(d, c.length);
    Held h = run_holding(QBTOOL_FAULTY_EXE, c.args, c.data_read, c.one_core, d, [&](int k) {
        if (k == 1) append(d, "int more;\n", GROWN_PATH);
    });
    tsup::TempDir expected;
    copy_src(d, expected, true);
    tsup::RunResult plain = tsup::run(QBTOOL_EXE, c.args, expected.path());
    ASSERT_EQ(plain.exit_code, 0) << c.label << ": " << plain.out << plain.err;
    EXPECT_EQ(h.exit_code, 0) << c.label;
    // The flat pack's first line counts the bytes the walk found.
    auto after_plan = [&](const std::string& out) { return c.args[1] == "--flat" ? out.substr(out.find('\n') + 1) : out; };
    EXPECT_EQ(after_plan(h.out), after_plan(plain.out)) << c.label;
    EXPECT_EQ(h.err, "") << c.label;
    EXPECT_TRUE(d.read(PACKED) == expected.read(PACKED)) << c.label << ": the archive differs from a pack of the grown file";
}

TEST_P(PackChangedWhileRead, AFileGrownAgainWhileReadOnceMoreIsLeftOut) {
    const PackCase& c = GetParam();
    tsup::TempDir d;
    lay_out_src(d, c.length);
    Held h = run_holding(QBTOOL_FAULTY_EXE, c.args, c.data_read, c.one_core, d, [&](int k) {
        if (k == 1 || k == c.again_read) append(d, "int more;\n", GROWN_PATH);
    });
    tsup::TempDir expected;
    copy_src(d, expected, false);
    tsup::run(QBTOOL_EXE, c.args, expected.path());
    EXPECT_EQ(h.exit_code, 1) << c.label;
    EXPECT_NE(h.out.find("src/grow.c: changed while it was read; left out\n"), std::string::npos)
        << c.label << ": standard output was\n"
        << h.out;
    EXPECT_TRUE(d.read(PACKED) == expected.read(PACKED)) << c.label << ": the archive differs from a pack without grow.c";
}

INSTANTIATE_TEST_SUITE_P(
    Packs, PackChangedWhileRead,
    ::testing::Values(PackCase{"tree pack read ahead", {"pack", PACKED, "src"}, 1000, 1, 2, false},
                      PackCase{"tree pack on the main thread", {"pack", PACKED, "src"}, 1000, 1, 2, true},
                      // The look after the last piece finds the file grown
                      // in its first: both pieces are read again.
                      PackCase{"tree pack of two pieces read ahead", {"pack", PACKED, "src"}, 70000, 1, 3, false},
                      PackCase{"tree pack of two pieces on the main thread", {"pack", PACKED, "src"}, 70000, 1, 3, true},
                      PackCase{"flat pack read ahead", {"pack", "--flat", PACKED, "src"}, 1000, 2, 3, false},
                      PackCase{"flat pack on the main thread", {"pack", "--flat", PACKED, "src"}, 1000, 2, 3, true}),
    [](const ::testing::TestParamInfo<PackCase>& i) {
        std::string n;
        for (char ch : i.param.label) n += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return n;
    });

}  // namespace
