// Runs with workers against runs on one core: the same exit code, the same
// lines and the same bytes in every file left behind, for each command that
// hands members to the workers, over enough names to go round the read-ahead
// ring, with names that are passed over, refused or not packed among them.
// A worker that cannot be started leaves its jobs to the main thread.
#include <gtest/gtest.h>

#include <cctype>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "archive_fixture.h"
#include "e2e.h"
#include "faults.h"
#include "spawn.h"

namespace {

const int THREAD_KIND_INDEX = plat::faults::kind_index("thread");

// Thirty-odd files of every kind an update meets: text that compresses (one
// large enough that expanding it pays for a worker), random bytes that do
// not, an empty file, one too long for a compressed form (43,690 bytes) and
// one too long for a member.
std::map<std::string, std::string> source_files() {
    std::map<std::string, std::string> files;
    std::mt19937 rng(14);
    for (int i = 0; i < 30; ++i) {
        std::string text;
        while (text.size() < static_cast<size_t>(200 + i * 997)) {
            text += "int value_" + std::to_string(rng() % 97) + " = " + std::to_string(rng() % 1000) + ";\n";
        }
        files["t" + std::to_string(i) + ".c"] = text;
    }
    std::string large;
    while (large.size() < 43000) large += "static int entry_" + std::to_string(rng() % 5000) + ";\n";
    files["large.c"] = large;
    for (int i = 0; i < 4; ++i) {
        std::string noise(3000 + i * 5000, '\0');
        for (char& c : noise) c = static_cast<char>(rng());
        files["r" + std::to_string(i) + ".bin"] = noise;
    }
    files["empty.c"] = "";
    files["wide.c"] = std::string(43690, 'w');
    files["huge.c"] = std::string(70000, 'h');
    return files;
}

std::vector<std::string> names_of(const std::map<std::string, std::string>& files) {
    std::vector<std::string> names;
    for (const auto& [name, bytes] : files) names.push_back(name);
    return names;
}

// The same members in the older layout, for the convert.
std::string old_layout_of(const std::map<std::string, std::string>& files) {
    std::string out;
    for (const auto& [name, bytes] : files) {
        if (bytes.size() > 0xFFFF) continue;
        out += "-ARCHIVE- " + name + " " + std::to_string(bytes.size()) + "\r\n" + bytes;
    }
    return out;
}

struct Case {
    std::string label;
    std::vector<std::string> before;  // a one-core run that makes the archive the command starts from, or none
    std::vector<std::string> args;
    bool old_layout = false;  // lib.arc starts in the older layout
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.label; }

// The run of the case in a fresh directory: what it printed, what it left
// and how many threads it started.
struct Outcome {
    tsup::RunResult result;
    std::map<std::string, std::string> left;
    uint32_t threads = 0;
};

Outcome run_case(const Case& c, bool one_core, std::vector<std::string> env = {}) {
    tsup::TempDir d;
    tsup::TempDir counts;
    auto files = source_files();
    for (const auto& [name, bytes] : files) d.write(name, bytes);
    if (c.old_layout) d.write("lib.arc", old_layout_of(files));
    if (!c.before.empty()) {
        trel::OneCore pinned;
        tsup::run(QUILBOX_EXE, c.before, d.path());
    }
    tsup::RunOptions opts;
    opts.env = std::move(env);
    opts.env.push_back("QB_FAULT_COUNTS=" + (counts / "counts").string());
    Outcome o;
    if (one_core) {
        trel::OneCore pinned;
        o.result = tsup::run(QUILBOX_FAULTY_EXE, c.args, d.path(), opts);
    } else {
        o.result = tsup::run(QUILBOX_FAULTY_EXE, c.args, d.path(), opts);
    }
    o.left = d.snapshot();
    o.threads = plat::faults::read_counts((counts / "counts").string())[THREAD_KIND_INDEX];
    return o;
}

std::vector<std::string> with(std::vector<std::string> head, const std::vector<std::string>& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

std::vector<Case> cases() {
    const auto names = names_of(source_files());
    // Passed over at their turn: a missing file, the archive itself.
    const auto listed = with(names, {"missing.c", "lib.arc"});
    const std::vector<std::string> first_half(names.begin(), names.begin() + names.size() / 2);
    return {
        {"update into a new archive", {}, with({"-u", "lib.arc"}, listed)},
        {"update replacing and adding", with({"-u", "lib.arc"}, first_half), with({"-u", "lib.arc"}, listed)},
        {"update, uncompressed", {}, with({"-uo", "lib.arc"}, listed)},
        // The archive is small enough to be read ahead as a member would be.
        {"update naming its own small archive", {"-u", "lib.arc", "t0.c"}, with({"-u", "lib.arc"}, listed)},
        {"quick update naming its own small archive", {"-u", "lib.arc", "t0.c"}, with({"-t", "lib.arc"}, listed)},
        {"quick update into a new archive", {}, with({"-t", "lib.arc"}, listed)},
        {"quick update replacing and adding", with({"-u", "lib.arc"}, first_half), with({"-t", "lib.arc"}, listed)},
        {"quick update, uncompressed, in place", with({"-uo", "lib.arc"}, names), with({"-to", "lib.arc"}, listed)},
        {"convert", {}, {"-c", "lib.arc"}, true},
        {"extract", with({"-u", "lib.arc"}, names), with({"-x", "lib.arc"}, with(names, {"missing.c"}))},
    };
}

class ThreadedRun : public ::testing::TestWithParam<Case> {};

TEST_P(ThreadedRun, PrintsAndLeavesWhatAOneCoreRunDoes) {
    const Case& c = GetParam();
    Outcome one = run_case(c, true);
    Outcome many = run_case(c, false);
    EXPECT_EQ(one.threads, 0u) << c.label << ": a run on one core started threads";
    // Workers start as jobs worth one come: a run that stores everything as
    // it is has none.
    if (c.args[0].find('o') != std::string::npos) {
        EXPECT_EQ(many.threads, 0u) << c.label << ": a run with nothing to compress started threads";
    } else if (std::thread::hardware_concurrency() > 1) {
        EXPECT_GT(many.threads, 0u) << c.label << ": no worker was started";
    }
    EXPECT_EQ(many.result.exit_code, one.result.exit_code) << c.label;
    EXPECT_EQ(many.result.out, one.result.out) << c.label;
    EXPECT_EQ(many.result.err, one.result.err) << c.label;
    EXPECT_TRUE(many.left == one.left) << c.label << ": the files left differ";
}

// No thread can be started at all, or only the first: the jobs go to the
// main thread and to the one worker, and nothing shows.
TEST_P(ThreadedRun, WorkersThatCannotStartChangeNothing) {
    const Case& c = GetParam();
    Outcome one = run_case(c, true);
    for (const std::string at : {"1+", "2+"}) {
        Outcome o = run_case(c, false, {"QB_FAULT_KIND=thread", "QB_FAULT_AT=" + at});
        const std::string where = c.label + ", thread #" + at + " failing";
        EXPECT_EQ(o.result.exit_code, one.result.exit_code) << where;
        EXPECT_EQ(o.result.out, one.result.out) << where;
        EXPECT_EQ(o.result.err, one.result.err) << where;
        EXPECT_TRUE(o.left == one.left) << where << ": the files left differ";
    }
}

INSTANTIATE_TEST_SUITE_P(Commands, ThreadedRun, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& i) {
                             std::string n;
                             for (char ch : i.param.label) n += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return n;
                         });

// A folder of names in capitals is read ahead as the same folder in lower
// case is: each file opened once, by a worker, by the name spelt as on the
// disk, with no other look at it (the lowered name alone opens nothing
// there). The system calls of the two runs are the same, and so is what
// they print and leave.
TEST(ReadAhead, NamesInCapitalsCostTheCallsOfNamesInLowerCase) {
    if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "one core: nothing is read ahead";
    const char* const COUNTED[] = {"open", "stat", "lstat", "fstat", "read"};
    for (const char* command : {"-u", "-t"}) {
        std::vector<uint32_t> counts[2];
        tsup::RunResult result[2];
        std::string archive[2];
        for (int capitals = 0; capitals < 2; ++capitals) {
            tsup::TempDir d;
            tsup::TempDir io;
            std::vector<std::string> args = {command, "lib.arc"};
            for (int i = 0; i < 40; ++i) {
                std::string name = "f0" + std::string(i < 10 ? "0" : "") + std::to_string(i) + "_ab.h";
                std::string on_disk = name;
                if (capitals) {
                    for (char& ch : on_disk) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
                }
                d.write(on_disk, "#define F" + std::to_string(i) + " " + std::string(100 + i * 50, 'x') + "\n");
                args.push_back(name);
            }
            tsup::RunOptions opts;
            opts.env = {"QB_FAULT_COUNTS=" + (io / "counts").string()};
            result[capitals] = tsup::run(QUILBOX_FAULTY_EXE, args, d.path(), opts);
            counts[capitals] = plat::faults::read_counts((io / "counts").string());
            archive[capitals] = d.read("lib.arc");
        }
        for (const char* kind : COUNTED) {
            const int k = plat::faults::kind_index(kind);
            EXPECT_EQ(counts[1][k], counts[0][k]) << command << ": calls of " << kind << " in capitals, and in lower case";
        }
        EXPECT_EQ(result[1].exit_code, result[0].exit_code) << command;
        EXPECT_EQ(result[1].out, result[0].out) << command;
        EXPECT_EQ(result[1].err, result[0].err) << command;
        EXPECT_TRUE(archive[1] == archive[0]) << command << ": the archives differ";
    }
}

}  // namespace
