// quilbox with its output on a terminal: each message reaches the terminal
// as soon as it is complete (the title before the names are read from
// standard input, a progress line before the next file is opened), with the
// bytes unchanged; redirected, the output stays buffered.
#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "e2e.h"
#include "quilbox_run.h"

namespace {

using tsup::show;

TEST(QuilboxOnTerminal, TitleIsOutBeforeTheNamesAreRead) {
    tsup::TempDir d;
    d.write("a.c", "int a;\n");
    tsup::TerminalRun run(QUILBOX_EXE, {"-ur", "lib"}, d.path());
    // quilbox now waits for its names: the title must already be on the screen.
    ASSERT_TRUE(run.wait_for(tsup::TITLE, 10000)) << "on the terminal so far: " << show(run.screen());
    run.send("a.c\n");
    run.close_input();
    EXPECT_EQ(run.finish(), 0);
    EXPECT_EQ(show(run.screen()), show(tsup::TITLE + "\nAdding file a.c" + tsup::DONE));
}

// The line numbers, in an strace -f log (each line led by its thread's id),
// of the first call after the start that names "y.c", on any thread, and of
// the write of x.c's progress line.
struct Order {
    long first_use_of_y = -1;
    long progress_of_x = -1;
};

Order order_in(const std::string& log) {
    Order o;
    std::istringstream in(log);
    std::string line;
    for (long n = 0; std::getline(in, line); ++n) {
        line.erase(0, line.find_first_not_of("0123456789 "));
        if (line.rfind("execve(", 0) == 0) continue;
        if (o.first_use_of_y < 0 && line.find("\"y.c\"") != std::string::npos) o.first_use_of_y = n;
        if (o.progress_of_x < 0 && line.rfind("write(1,", 0) == 0 &&
            line.find("Adding file x.c") != std::string::npos) {
            o.progress_of_x = n;
        }
    }
    return o;
}

TEST(QuilboxOnTerminal, ProgressLineIsOutBeforeTheNextFileIsTaken) {
    if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace is not installed";
    for (bool terminal : {true, false}) {
        tsup::TempDir d;
        d.write("x.c", "int x;\n");
        d.write("y.c", "int y;\n");
        std::string log = (d / "trace.log").string();
        std::vector<std::string> args = {"-f", "-o", log, "-e", "trace=%file,write", QUILBOX_EXE, "-u", "lib", "x.c", "y.c"};
        if (terminal) {
            tsup::TerminalRun run("/usr/bin/strace", args, d.path());
            run.close_input();
            ASSERT_EQ(run.finish(), 0) << show(run.screen());
        } else {
            ASSERT_EQ(tsup::run("/usr/bin/strace", args, d.path()).exit_code, 0);
        }
        Order o = order_in(d.read("trace.log"));
        ASSERT_GE(o.first_use_of_y, 0) << d.read("trace.log");
        ASSERT_GE(o.progress_of_x, 0) << d.read("trace.log");
        if (terminal) {
            EXPECT_LT(o.progress_of_x, o.first_use_of_y) << "on a terminal:\n" << d.read("trace.log");
        } else {
            EXPECT_GT(o.progress_of_x, o.first_use_of_y) << "redirected:\n" << d.read("trace.log");
        }
    }
}

}  // namespace
