// Runs at once. A run that changes an archive holds it from before its first
// read until its result is in place, and one that reads it waits for that:
// two runs at once on one archive end exactly as the same two run one after
// the other. Runs on different archives in one directory share the scratch
// names; the second waits for the first's scratch files.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include "scenario.h"
#include "spawn.h"

namespace {

using trel::eventually;
using trel::has_ended;

const int WAIT_KIND = plat::faults::kind_index("flock_wait");

// Waits until the run is waiting for a lock another process holds. False
// when it ended (or never got there) instead.
bool waits_for_a_lock(pid_t pid, const std::string& counts) {
    bool seen = eventually([&] { return plat::faults::read_counts(counts)[WAIT_KIND] >= 1 || has_ended(pid); });
    return seen && !has_ended(pid);
}

TEST(TwoRunsAtOnce, OnArchivesInOneDirectoryTheSecondWaitsForTheScratchFilesAndBothComeOutRight) {
    tsup::TempDir d;
    const std::string one = trel::small_archive();
    const std::string two = tsup::make_archive({{"x.c", "int x;\n", 0}, {"y.c", "int y;\n", 0}});
    d.write("one.arc", one);
    d.write("two.arc", two);
    // What each delete makes on its own.
    std::string one_new, two_new;
    {
        tsup::TempDir e;
        e.write("one.arc", one);
        e.write("two.arc", two);
        ASSERT_EQ(tsup::run(QUILBOX_EXE, {"-dq", "one.arc", "b.c"}, e.path()).exit_code, 0);
        ASSERT_EQ(tsup::run(QUILBOX_EXE, {"-dq", "two.arc", "x.c"}, e.path()).exit_code, 0);
        one_new = e.read("one.arc");
        two_new = e.read("two.arc");
    }

    tsup::TempDir io;
    const std::string hold = (io / "hold").string();
    const std::string counts = (io / "counts").string();
    // The first run stops with its new archive written but not yet synced,
    // holding both scratch files.
    pid_t first = trel::spawn(QUILBOX_FAULTY_EXE, {"-dq", "one.arc", "b.c"}, d.path().string(),
                              {"QB_FAULT_KIND=fsync", "QB_FAULT_AT=1", "QB_FAULT_ERRNO=hold", "QB_FAULT_HOLD=" + hold});
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(hold); })) << "the first run never got to its sync";
    ASSERT_TRUE(d.exists("quilbox.$$$"));

    pid_t second =
        trel::spawn(QUILBOX_FAULTY_EXE, {"-dq", "two.arc", "x.c"}, d.path().string(), {"QB_FAULT_COUNTS=" + counts});
    bool waited = waits_for_a_lock(second, counts);
    EXPECT_EQ(d.read("one.arc"), one);
    EXPECT_EQ(d.read("two.arc"), two);

    std::filesystem::remove(hold);
    EXPECT_EQ(trel::wait_for(first), 0);
    EXPECT_EQ(trel::wait_for(second), 0);
    EXPECT_TRUE(waited) << "the second run did not wait for the first";
    EXPECT_EQ(d.read("one.arc"), one_new);
    EXPECT_EQ(d.read("two.arc"), two_new);
    EXPECT_EQ(d.read("one.bak"), one);
    EXPECT_EQ(d.read("two.bak"), two);
    EXPECT_EQ(d.files(), (std::vector<std::string>{"one.arc", "one.bak", "two.arc", "two.bak"}));
}

// One run of a pair on lib.arc. The first of a pair touches a.c or adds a
// file of its own, the second c.c or another file, so that the result shows
// whether the second started from what the first left.
std::vector<std::string> first_args(char command) {
    switch (command) {
    case 'u': return {"-uq", trel::ARCHIVE, "d.c"};
    case 't': return {"-tq", trel::ARCHIVE, "f.c"};
    case 'd': return {"-dq", trel::ARCHIVE, "a.c"};
    case 'v': return {"-vq", trel::ARCHIVE, "a.c", "y.c"};
    case 'c': return {"-cq", trel::ARCHIVE};
    }
    return {};
}

std::vector<std::string> second_args(char command) {
    switch (command) {
    case 'u': return {"-uq", trel::ARCHIVE, "e.c"};
    case 't': return {"-tq", trel::ARCHIVE, "g.c"};
    case 'd': return {"-dq", trel::ARCHIVE, "c.c"};
    case 'v': return {"-vq", trel::ARCHIVE, "c.c", "z.c"};
    case 'c': return {"-cq", trel::ARCHIVE};
    case 'l': return {"-lq", trel::ARCHIVE};
    case 'm': return {"-mq", trel::ARCHIVE};
    case 'x': return {"-xq", trel::ARCHIVE, "b.c"};
    }
    return {};
}

struct Pair {
    char first;
    char second;
    bool new_archive = false;  // lib.arc does not exist yet: both would make it
};

std::string pair_name(const Pair& p) {
    return std::string(1, p.first) + "_then_" + p.second + (p.new_archive ? "_new" : "");
}

void PrintTo(const Pair& p, std::ostream* os) { *os << pair_name(p); }

// The files a pair starts from: the archive (in the old layout when the
// first run converts it) and the files the updates take in.
void lay_out(const tsup::TempDir& d, const Pair& p) {
    if (!p.new_archive) d.write(trel::ARCHIVE, p.first == 'c' ? trel::old_layout_archive() : trel::small_archive());
    for (const char* name : {"d.c", "e.c", "f.c", "g.c"}) d.write(name, std::string("int ") + name[0] + ";\n");
}

std::string differences(const std::map<std::string, std::string>& want, const std::map<std::string, std::string>& got) {
    std::string out;
    std::map<std::string, std::string> all = want;
    all.insert(got.begin(), got.end());
    for (const auto& [name, bytes] : all) {
        auto w = want.find(name);
        auto g = got.find(name);
        if (w != want.end() && g != got.end() && w->second == g->second) continue;
        out += "\n  " + name + ": expected " + (w == want.end() ? "<absent>" : tsup::show(w->second)) + "\n  " +
               std::string(name.size(), ' ') + "  got      " + (g == got.end() ? "<absent>" : tsup::show(g->second));
    }
    return out;
}

class RunsAtOnce : public ::testing::TestWithParam<Pair> {};

// The first run is held at its last write, inside its hold on the archive;
// the second starts, and is let go once it waits for a lock.
TEST_P(RunsAtOnce, EndAsTheSameRunsOneAfterTheOther) {
    const Pair p = GetParam();
    const std::vector<std::string> first = first_args(p.first);
    const std::vector<std::string> second = second_args(p.second);

    tsup::TempDir e;
    lay_out(e, p);
    const tsup::RunResult one = tsup::run(QUILBOX_EXE, first, e.path());
    const tsup::RunResult two = tsup::run(QUILBOX_EXE, second, e.path());
    const auto expected = e.snapshot();

    uint32_t last_write = 0;
    {
        tsup::TempDir c;
        tsup::TempDir io;
        lay_out(c, p);
        tsup::RunOptions opts;
        opts.env = {"QB_FAULT_COUNTS=" + (io / "counts").string()};
        tsup::run(QUILBOX_FAULTY_EXE, first, c.path(), opts);
        last_write = plat::faults::read_counts((io / "counts").string())[plat::faults::kind_index("write")];
    }
    ASSERT_GT(last_write, 0u);

    tsup::TempDir d;
    tsup::TempDir io;
    lay_out(d, p);
    const std::string hold = (io / "hold").string();
    const std::string counts = (io / "counts").string();
    pid_t a = trel::spawn(QUILBOX_FAULTY_EXE, first, d.path().string(),
                          {"QB_FAULT_KIND=write", "QB_FAULT_AT=" + std::to_string(last_write), "QB_FAULT_ERRNO=hold",
                           "QB_FAULT_HOLD=" + hold},
                          (io / "out1").string());
    bool held = eventually([&] { return std::filesystem::exists(hold) || has_ended(a); }) && !has_ended(a);
    if (!held) {
        std::filesystem::remove(hold);
        trel::wait_for(a);
        FAIL() << "the first run never got to its last write";
    }
    pid_t b = trel::spawn(QUILBOX_FAULTY_EXE, second, d.path().string(), {"QB_FAULT_COUNTS=" + counts},
                          (io / "out2").string());
    bool waited = waits_for_a_lock(b, counts);
    std::filesystem::remove(hold);
    EXPECT_EQ(trel::wait_for(a), one.exit_code);
    EXPECT_EQ(trel::wait_for(b), two.exit_code);
    EXPECT_TRUE(waited) << "the second run did not wait for the first";
    EXPECT_EQ(tsup::read_file(io / "out1"), one.out);
    EXPECT_EQ(tsup::read_file(io / "out2"), two.out);
    auto got = d.snapshot();
    EXPECT_TRUE(got == expected) << "the directory differs from the same runs one after the other:"
                                 << differences(expected, got);
}

std::vector<Pair> pairs() {
    std::vector<Pair> out;
    for (char first : {'u', 't', 'd', 'v', 'c'}) {
        for (char second : {'u', 't', 'd', 'v', 'c', 'l', 'm', 'x'}) out.push_back({first, second});
    }
    for (char first : {'u', 't'}) {
        for (char second : {'u', 't'}) out.push_back({first, second, true});
    }
    return out;
}

INSTANTIATE_TEST_SUITE_P(Commands, RunsAtOnce, ::testing::ValuesIn(pairs()),
                         [](const ::testing::TestParamInfo<Pair>& param) { return pair_name(param.param); });

}  // namespace
