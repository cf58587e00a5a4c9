// quilbox and names that are not regular files: a pipe with nobody at its
// other end, and a device. Opening either the ordinary way waits for ever or
// reads for ever, with the archive's lock held; every run here has ten
// seconds, and a run that is killed at its limit fails the test.
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "quilbox_run.h"

namespace {

using namespace tsup;

constexpr int LIMIT_SECONDS = 10;

RunResult quilbox_in_time(const TempDir& d, const std::vector<std::string>& args) {
    RunOptions o;
    o.timeout_seconds = LIMIT_SECONDS;
    return run(QUILBOX_EXE, args, d.path(), o);
}

// A pipe under the archive's name is no archive, for every command, and no
// run waits for it.
TEST(NotRegular, APipeAsTheArchiveIsNotAnArchive) {
    TempDir d;
    ASSERT_EQ(mkfifo((d / "p.arc").c_str(), 0666), 0);
    d.write("a.c", "int a;\n");
    for (const char* option : {"-l", "-m", "-x", "-u", "-t", "-d", "-v", "-c"}) {
        std::vector<std::string> args = {option, "p.arc", "a.c"};
        if (std::string(option) == "-v") args.push_back("b.c");
        RunResult r = quilbox_in_time(d, args);
        EXPECT_EQ(r.exit_code, 8) << option << " (killed at the limit: it waited)";
        EXPECT_EQ(r.err, TITLE + "File p.arc is not an archive file\n") << option;
        EXPECT_EQ(r.out, "") << option;
        RunResult quiet = quilbox_in_time(d, {std::string(option) + "q", "p.arc", "a.c", "b.c"});
        EXPECT_EQ(quiet.exit_code, 8) << option << "q";
        EXPECT_EQ(quiet.err, "") << option << "q";
    }
    EXPECT_EQ(d.files(), (std::vector<std::string>{"a.c", "p.arc"})) << "nothing made beside them";
}

// A pipe or a device among the files to store gets one line, under -q too,
// and the run stores the others.
TEST(NotRegular, APipeOrADeviceToStoreIsPassedOverWithALine) {
    for (const char* option : {"-u", "-t"}) {
        for (bool quiet : {false, true}) {
            const std::string opt = std::string(option) + (quiet ? "q" : "");
            TempDir d;
            d.write("a.c", "int a;\n");
            ASSERT_EQ(mkfifo((d / "f.c").c_str(), 0666), 0);
            std::filesystem::create_symlink("/dev/zero", d / "z.c");
            RunResult r = quilbox_in_time(d, {opt, "t.arc", "a.c", "f.c", "z.c"});
            EXPECT_EQ(r.exit_code, 0) << opt << " (killed at the limit: it waited)\n" << r.err;
            const std::string lines = "\nError: f.c is not a regular file\nError: z.c is not a regular file";
            EXPECT_EQ(r.err, quiet ? lines : TITLE + lines + DONE) << opt;
            EXPECT_EQ(r.out, quiet ? "" : "\nAdding file a.c") << opt;
            auto records = records_of(d.read("t.arc"));
            ASSERT_EQ(records.size(), 1u) << opt;
            EXPECT_EQ(records[0].name, "a.c") << opt;
        }
    }
}

}  // namespace
