// An archive replaced by another program in the middle of a run. Update,
// delete and extract open the archive a second time by its name, to read
// its records apart from its data; a stand-in renamed over the name just
// before that second open must not be read: every read of the run is of the
// file it opened and locked first, and the run ends as it would have without
// the stand-in.
#include <gtest/gtest.h>

#include <filesystem>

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

}  // namespace
