// The order of the calls that make a rebuilt archive survive a power
// failure, seen by strace on the real program: the new archive is synced,
// once, before it is renamed over the old one, the old one keeps its backup name
// before that rename, and the directory is synced after it.
#include <gtest/gtest.h>

#include <unistd.h>

#include "scenario.h"

namespace {

// The index of the first line at or after from that contains every one of
// the texts, or -1.
int find_line(const std::vector<std::string>& lines, size_t from, std::initializer_list<std::string> texts) {
    for (size_t i = from; i < lines.size(); ++i) {
        bool all = true;
        for (const auto& t : texts) all = all && lines[i].find(t) != std::string::npos;
        if (all) return static_cast<int>(i);
    }
    return -1;
}

TEST(Durability, TheNewArchiveIsSyncedOnceBeforeItsRenameAndTheDirectoryAfter) {
    if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace is not installed";
    for (const std::string command : {"-dq", "-uq", "-cq"}) {
        tsup::TempDir d;
        tsup::TempDir io;
        if (command == "-cq") {
            d.write(trel::ARCHIVE, trel::old_layout_archive());
        } else {
            d.write(trel::ARCHIVE, trel::small_archive());
        }
        d.write("b.c", "int b;\n");
        const std::string log = (io / "trace").string();
        std::vector<std::string> args = {
            "-f",        "-y",    "-o",
            log,         "-e",    "trace=fsync,fdatasync,rename,renameat,renameat2,link,linkat",
            QUILBOX_EXE, command, trel::ARCHIVE};
        if (command != "-cq") args.push_back("b.c");
        auto r = tsup::run("/usr/bin/strace", args, d.path());
        ASSERT_EQ(r.exit_code, 0) << command << "\n" << r.err;
        std::vector<std::string> lines = trel::lines_of(tsup::read_file(log));
        const std::string where = command + " made these calls:\n" + tsup::read_file(log);

        int synced = find_line(lines, 0, {"fsync(", "quilbox.$$$>"});
        int kept = find_line(lines, 0, {"link(\"lib.arc\", \"lib.bak\")", "= 0"});
        int renamed = find_line(lines, 0, {"rename", "\"quilbox.$$$\", ", "\"lib.arc\")", "= 0"});
        ASSERT_GE(synced, 0) << where;
        EXPECT_EQ(find_line(lines, static_cast<size_t>(synced) + 1, {"fsync(", "quilbox.$$$>"}), -1)
            << "synced twice; " << where;
        ASSERT_GE(kept, 0) << where;
        ASSERT_GE(renamed, 0) << where;
        EXPECT_LT(synced, renamed) << where;
        EXPECT_LT(kept, renamed) << where;
        EXPECT_GE(
            find_line(lines, static_cast<size_t>(renamed), {"fsync(", d.path().filename().string() + ">)", "= 0"}), 0)
            << where;
    }
}

}  // namespace
