// Two runs at once on archives in one directory: they share the scratch
// names. The second waits on the lock of the first one's scratch file, then
// builds its own; neither installs the other's work, both archives come out
// as they should.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "scenario.h"
#include "spawn.h"

namespace {

bool running(pid_t pid) {
    int status = 0;
    return waitpid(pid, &status, WNOHANG) == 0;
}

// Waits until cond holds; false if it does not within a generous while.
template <class F>
bool eventually(F cond) {
    for (int i = 0; i < 20000; ++i) {
        if (cond()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

TEST(TwoRunsAtOnce, TheSecondWaitsForTheFirstAndBothArchivesComeOutRight) {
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

    pid_t second = trel::spawn(QUILBOX_FAULTY_EXE, {"-dq", "two.arc", "x.c"}, d.path().string(),
                               {"QB_FAULT_COUNTS=" + counts});
    const int flock_kind = plat::faults::kind_index("flock");
    ASSERT_TRUE(eventually([&] { return plat::faults::read_counts(counts)[flock_kind] >= 1; }))
        << "the second run never asked for the lock";
    // It is waiting in the lock, not finishing over the first one's files.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(running(second)) << "the second run did not wait for the first";
    EXPECT_EQ(d.read("one.arc"), one);
    EXPECT_EQ(d.read("two.arc"), two);

    std::filesystem::remove(hold);
    EXPECT_EQ(trel::wait_for(first), 0);
    EXPECT_EQ(trel::wait_for(second), 0);
    EXPECT_EQ(d.read("one.arc"), one_new);
    EXPECT_EQ(d.read("two.arc"), two_new);
    EXPECT_EQ(d.read("one.bak"), one);
    EXPECT_EQ(d.read("two.bak"), two);
    EXPECT_EQ(d.files(), (std::vector<std::string>{"one.arc", "one.bak", "two.arc", "two.bak"}));
}

}  // namespace

namespace {

// Two runs on the same archive: the second started from the archive as it
// was, so its result replaces the first one's. Nothing is damaged; the first
// run's change is what is lost, and it is still in the backup.
TEST(TwoRunsAtOnce, OnOneArchiveTheLaterResultWinsAndNothingIsDamaged) {
    tsup::TempDir d;
    const std::string lib = trel::small_archive();
    d.write(trel::ARCHIVE, lib);
    std::string without_b, without_c;
    {
        tsup::TempDir e;
        e.write(trel::ARCHIVE, lib);
        ASSERT_EQ(tsup::run(QUILBOX_EXE, {"-dq", trel::ARCHIVE, "b.c"}, e.path()).exit_code, 0);
        without_b = e.read(trel::ARCHIVE);
        e.write(trel::ARCHIVE, lib);
        ASSERT_EQ(tsup::run(QUILBOX_EXE, {"-dq", trel::ARCHIVE, "c.c"}, e.path()).exit_code, 0);
        without_c = e.read(trel::ARCHIVE);
    }
    tsup::TempDir io;
    const std::string hold = (io / "hold").string();
    const std::string counts = (io / "counts").string();
    pid_t first = trel::spawn(QUILBOX_FAULTY_EXE, {"-dq", trel::ARCHIVE, "b.c"}, d.path().string(),
                              {"QB_FAULT_KIND=fsync", "QB_FAULT_AT=1", "QB_FAULT_ERRNO=hold", "QB_FAULT_HOLD=" + hold});
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(hold); }));
    pid_t second = trel::spawn(QUILBOX_FAULTY_EXE, {"-dq", trel::ARCHIVE, "c.c"}, d.path().string(),
                               {"QB_FAULT_COUNTS=" + counts});
    const int flock_kind = plat::faults::kind_index("flock");
    ASSERT_TRUE(eventually([&] { return plat::faults::read_counts(counts)[flock_kind] >= 1; }));
    std::filesystem::remove(hold);
    EXPECT_EQ(trel::wait_for(first), 0);
    EXPECT_EQ(trel::wait_for(second), 0);
    EXPECT_EQ(d.read(trel::ARCHIVE), without_c);
    EXPECT_EQ(d.read(trel::BACKUP), without_b);
    EXPECT_EQ(d.files(), (std::vector<std::string>{trel::ARCHIVE, trel::BACKUP}));
}

}  // namespace
