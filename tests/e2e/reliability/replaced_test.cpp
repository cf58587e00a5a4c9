// An archive replaced by another program in the middle of a run. The lock
// and the archive's handles are all on one file: a stand-in renamed over
// the name between the lock and the first open is locked in its turn, and
// one renamed there before the second open (update, delete and extract read
// the records through a second handle) is not read at all.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "scenario.h"
#include "spawn.h"

namespace {

// The same names as the archive's, with other sizes and in another order:
// records from it would send the reads of the archive's data astray.
std::string stand_in() {
    return tsup::make_archive({
        {"c.c", std::string(300, 'C'), 0},
        {"b.c", "B", 0},
        {"a.c", std::string(2000, 'A'), 0},
    });
}

struct Case {
    const char* label;
    std::vector<std::string> args;
    std::vector<std::string> extracted;  // files the run writes beside the archive
};

TEST(ReplacedArchive, ASecondOpenOfTheNameReadsNothingOfTheStandIn) {
    const std::string source = "int b(void) { return 2; }\n";
    const Case cases[] = {
        {"update", {"-uq", trel::ARCHIVE, "b.c"}, {}},
        {"delete", {"-dq", trel::ARCHIVE, "a.c"}, {}},
        {"extract", {"-xq", trel::ARCHIVE, "a.c", "b.c", "c.c"}, {"a.c", "b.c", "c.c"}},
    };
    for (const Case& c : cases) {
        const bool extract = !c.extracted.empty();
        // What the run makes of the archive alone.
        std::map<std::string, std::string> expected;
        {
            tsup::TempDir d;
            d.write(trel::ARCHIVE, trel::small_archive());
            if (!extract) d.write("b.c", source);
            ASSERT_EQ(tsup::run(QUILBOX_EXE, c.args, d.path()).exit_code, 0) << c.label;
            expected = d.snapshot();
        }
        tsup::TempDir d;
        tsup::TempDir io;
        d.write(trel::ARCHIVE, trel::small_archive());
        if (!extract) d.write("b.c", source);
        io.write("stand-in", stand_in());
        // The archive's name is opened by the lock, by the first handle, then
        // by the second handle: the run is held just before that.
        const std::string hold = (io / "hold").string();
        pid_t pid = trel::spawn(QUILBOX_FAULTY_EXE, c.args, d.path().string(),
                                {"QB_FAULT_KIND=open", "QB_FAULT_NAME=" + trel::ARCHIVE, "QB_FAULT_AT=3",
                                 "QB_FAULT_ERRNO=hold", "QB_FAULT_HOLD=" + hold});
        ASSERT_TRUE(trel::eventually([&] { return std::filesystem::exists(hold) || trel::has_ended(pid); }) &&
                    !trel::has_ended(pid))
            << c.label << ": the run never opened the archive a third time";
        std::filesystem::rename(io / "stand-in", d / trel::ARCHIVE);
        std::filesystem::remove(hold);
        EXPECT_EQ(trel::wait_for(pid), 0) << c.label;
        auto now = d.snapshot();
        if (extract) {
            for (const auto& name : c.extracted) EXPECT_EQ(now[name], expected[name]) << c.label << ": " << name;
        } else {
            // Installed in the stand-in's place: the old archive with the
            // change; the stand-in, what the name led to then, is the backup.
            EXPECT_EQ(now[trel::ARCHIVE], expected[trel::ARCHIVE]) << c.label;
            EXPECT_EQ(now[trel::BACKUP], stand_in()) << c.label;
        }
    }
}

// True when process pid holds a lock (flock) on the file whose inode is ino.
bool holds_lock_on(pid_t pid, ino_t ino) {
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        std::istringstream in(line);
        std::string number, type, advisory, mode, owner, device;
        if (!(in >> number >> type >> advisory >> mode >> owner >> device) || type != "FLOCK") continue;
        if (owner == std::to_string(pid) && device.substr(device.rfind(':') + 1) == std::to_string(ino)) return true;
    }
    return false;
}

// The name given to a stand-in between the lock and the first open: the run
// drops its lock and locks again, so that from then on it holds the file it
// reads. It is held at every open of the name from the first handle's on;
// at the last, the second handle's, the lock must be on the file the name
// leads to.
TEST(ReplacedArchive, BetweenTheLockAndTheFirstOpenTheStandInIsLockedInstead) {
    tsup::TempDir d;
    tsup::TempDir io;
    d.write(trel::ARCHIVE, trel::small_archive());
    d.write("d.c", "int d;\n");
    io.write("stand-in", stand_in());
    std::string expected;
    {
        tsup::TempDir e;
        e.write(trel::ARCHIVE, stand_in());
        e.write("d.c", "int d;\n");
        ASSERT_EQ(tsup::run(QUILBOX_EXE, {"-uq", trel::ARCHIVE, "d.c"}, e.path()).exit_code, 0);
        expected = e.read(trel::ARCHIVE);
    }
    const std::string hold = (io / "hold").string();
    pid_t pid = trel::spawn(QUILBOX_FAULTY_EXE, {"-uq", trel::ARCHIVE, "d.c"}, d.path().string(),
                            {"QB_FAULT_KIND=open", "QB_FAULT_NAME=" + trel::ARCHIVE, "QB_FAULT_AT=2+",
                             "QB_FAULT_ERRNO=hold", "QB_FAULT_HOLD=" + hold});
    auto held_or_ended = [&] {
        return trel::eventually([&] { return std::filesystem::exists(hold) || trel::has_ended(pid); }) &&
               !trel::has_ended(pid);
    };
    ASSERT_TRUE(held_or_ended()) << "the run never opened the archive after its lock";
    std::filesystem::rename(io / "stand-in", d / trel::ARCHIVE);
    bool on_the_name = false;  // at the latest hold, the lock was on the file of the name
    int holds = 1;
    for (;;) {
        std::filesystem::remove(hold);
        if (!held_or_ended()) break;
        ++holds;
        struct stat st;
        ASSERT_EQ(stat((d / trel::ARCHIVE).c_str(), &st), 0);
        on_the_name = holds_lock_on(pid, st.st_ino);
    }
    EXPECT_EQ(trel::wait_for(pid), 0);
    EXPECT_TRUE(on_the_name) << "the second handle was opened with the lock on another file than the name's ("
                             << holds << " opens held)";
    EXPECT_EQ(d.read(trel::ARCHIVE), expected) << "not the stand-in with the change";
    EXPECT_EQ(d.read(trel::BACKUP), stand_in());
}

}  // namespace
