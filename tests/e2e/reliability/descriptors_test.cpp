// Every program started with some of descriptors 0, 1 and 2 closed, as a
// careless parent or `prog <&- 2>&-` starts it: no file of the run may take
// such a number, where console text would then land. Each run must leave
// every file byte for byte as the same run with all three open does, and
// say the same on the streams it still has.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "archive_fixture.h"
#include "e2e.h"

namespace {

using tsup::TempDir;

struct Program {
    const char* label;
    std::string exe;
    std::vector<std::string> args;
    std::vector<std::string> env = {};
};

// The folder every run starts from: an archive and its members, a tree to
// pack, and a stand-in emulator for tavik that writes which of its own
// descriptors 0, 1 and 2 it found open (the launcher hands them on).
void lay_out(const TempDir& d) {
    std::vector<tsup::FixtureMember> members;
    for (int i = 0; i < 3; ++i) members.push_back({"m" + std::to_string(i) + ".c", tsup::noise(3000, i), 0});
    d.write("lib.arc", tsup::make_archive(members));
    d.write("m1.c", "int m1 = 1;\n");
    d.write("new.c", "int fresh;\n");
    d.write("tree/a.c", "int a;\n");
    d.write("tree/b.c", "int b;\n");
    d.write("TAVIK.EXE",
            "#!/bin/sh\nfor fd in 0 1 2; do [ -e /proc/$$/fd/$fd ] && printf '%s ' $fd; done > fds\nexit 3\n");
    tsup::fs::permissions(d / "TAVIK.EXE", tsup::fs::perms::owner_all);
    // Fixed times, so that what two folders' runs store is the same.
    for (const auto& e : tsup::fs::recursive_directory_iterator(d.path())) {
        tsup::fs::last_write_time(e.path(), tsup::fs::file_time_type{});
    }
}

// tavik finds its emulator in the current folder.
std::vector<Program> programs() {
    return {
        {"quilbox -m", QUILBOX_EXE, {"-m", "lib"}},
        {"quilbox -l", QUILBOX_EXE, {"-l", "lib"}},
        {"quilbox -u", QUILBOX_EXE, {"-u", "lib", "m1.c", "new.c"}},
        {"quilbox -t", QUILBOX_EXE, {"-t", "lib", "m1.c", "new.c"}},
        {"quilbox -d", QUILBOX_EXE, {"-d", "lib", "m0.c"}},
        {"quilbox -x", QUILBOX_EXE, {"-x", "lib", "m2.c"}},
        {"qbtool list", QBTOOL_EXE, {"list", "lib.arc"}},
        {"qbtool test", QBTOOL_EXE, {"test", "lib.arc"}},
        {"qbtool extract", QBTOOL_EXE, {"extract", "-d", "out", "lib.arc"}},
        {"qbtool pack", QBTOOL_EXE, {"pack", "lib.arc", "tree"}},
        {"wexbrill", WEXBRILL_SIM_EXE, {}, {"WEXBRILL_SIM=com1"}},
        {"tavik", TAVIK_SIM_EXE, {}},
    };
}

tsup::RunResult run(const TempDir& d, const Program& p, const std::vector<int>& closed) {
    tsup::RunOptions opts;
    opts.env = p.env;
    opts.closed = closed;
    return tsup::run(p.exe, p.args, d.path(), opts);
}

TEST(ClosedStandardDescriptors, NeverBecomeAFileOfTheRun) {
    const std::vector<std::vector<int>> closings = {{0}, {1}, {2}, {0, 1}, {1, 2}, {0, 1, 2}};
    for (const Program& p : programs()) {
        TempDir clean;
        lay_out(clean);
        const tsup::RunResult ref = run(clean, p, {});
        const std::map<std::string, std::string> expected = clean.snapshot();
        for (const auto& closed : closings) {
            TempDir d;
            lay_out(d);
            const tsup::RunResult r = run(d, p, closed);
            std::string where = std::string(p.label) + " with";
            for (int fd : closed) where += " " + std::to_string(fd);
            where += " closed";
            EXPECT_EQ(r.exit_code, ref.exit_code) << where << "\n" << r.err;
            const std::map<std::string, std::string> left = d.snapshot();
            EXPECT_EQ(left.size(), expected.size()) << where;
            for (const auto& [name, bytes] : expected) {
                auto it = left.find(name);
                if (it == left.end()) {
                    ADD_FAILURE() << where << ": " << name << " is missing";
                } else if (name == "fds") {
                    EXPECT_EQ(it->second, "0 1 2 ") << where << ": the emulator was started without them";
                } else {
                    EXPECT_TRUE(it->second == bytes) << where << ": " << name << " is not what a run with all three "
                                                     << "open leaves\n"
                                                     << tsup::show(it->second.substr(0, 120));
                }
            }
            const bool out_open = std::find(closed.begin(), closed.end(), 1) == closed.end();
            const bool err_open = std::find(closed.begin(), closed.end(), 2) == closed.end();
            if (out_open) {
                EXPECT_EQ(r.out, ref.out) << where;
            }
            if (err_open) {
                EXPECT_EQ(r.err, ref.err) << where;
            }
        }
    }
}

}  // namespace
