// A stop signal that comes in the middle of a step that makes, renames or
// removes a tracked file: the step is never cut in two. The signal is raised
// from inside the system call (a replaced entry of the call table), the
// latest moment it could come, and the run, in a child process, ends as a
// stopped run does.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "e2e.h"
#include "platform/interrupt.h"
#include "platform/whole_file.h"
#include "sys.h"

namespace {

using tsup::TempDir;

using plat::host::sys;

// The temporary name the first whole-file write of a directory takes.
const char* const TEMP = "qb000000.$$$";

std::string p(const TempDir& d, const char* name) { return (d / name).string(); }

// The real calls, for the replacements to make them.
int (*g_open)(const char*, int, mode_t);
int (*g_rename)(const char*, const char*);
int (*g_unlink)(const char*);
const TempDir* g_dir;

// Makes the file path as another run would, one that a stop must leave.
void made_by_another(const char* path) {
    g_dir->write(std::filesystem::path(path).filename().string(), "another run's");
}

// The signal comes just after the call has made the file, before it is tracked.
int open_then_stop(const char* path, int flags, mode_t mode) {
    int fd = g_open(path, flags, mode);
    raise(SIGINT);
    return fd;
}

// The signal comes just after the temporary name is free again, before it
// is untracked, and another run has taken the name meanwhile.
int rename_then_stop(const char* from, const char* to) {
    int r = g_rename(from, to);
    made_by_another(from);
    raise(SIGTERM);
    return r;
}

int unlink_then_stop(const char* path) {
    int r = g_unlink(path);
    made_by_another(path);
    raise(SIGHUP);
    return r;
}

// Keeps the real calls, for the replacements, and sets the run's stop line.
void prepare(const TempDir& d) {
    g_dir = &d;
    g_open = sys().open;
    g_rename = sys().rename;
    g_unlink = sys().unlink;
    plat::interrupt_set_line("stopped\n");
}

// Starts the whole-file write of target.
plat::WholeFile begin(const TempDir& d, const char* target) {
    plat::WholeFile w;
    plat::FileError err;
    if (!plat::whole_file_begin(p(d, target).c_str(), &w, &err)) _exit(99);
    return w;
}

TEST(StopInAStep, AFileMadeIsRemovedEvenBeforeItIsTracked) {
    TempDir d;
    EXPECT_EXIT(
        {
            prepare(d);
            sys().open = open_then_stop;
            begin(d, "t.c");
            _exit(0);
        },
        testing::ExitedWithCode(128 + SIGINT), "stopped\n");
    EXPECT_EQ(d.files(), std::vector<std::string>{});
}

TEST(StopInAStep, ARenamedFileStaysAndTheNameItLeftIsNotRemoved) {
    TempDir d;
    EXPECT_EXIT(
        {
            prepare(d);
            plat::WholeFile w = begin(d, "t.c");
            plat::FileError err;
            if (!plat::file_write(w.file, "whole", 5)) _exit(98);
            sys().rename = rename_then_stop;
            plat::whole_file_commit(&w, p(d, "t.c").c_str(), &err);
            _exit(0);
        },
        testing::ExitedWithCode(128 + SIGTERM), "stopped\n");
    EXPECT_EQ(d.read("t.c"), "whole");
    EXPECT_EQ(d.read(TEMP), "another run's");
}

TEST(StopInAStep, ARemovedFileIsUntrackedWithItsRemoval) {
    TempDir d;
    EXPECT_EXIT(
        {
            prepare(d);
            plat::WholeFile w = begin(d, "t.c");
            sys().unlink = unlink_then_stop;
            plat::whole_file_abandon(&w);
            _exit(0);
        },
        testing::ExitedWithCode(128 + SIGHUP), "stopped\n");
    EXPECT_EQ(d.files(), std::vector<std::string>{TEMP});
    EXPECT_EQ(d.read(TEMP), "another run's");
}

}  // namespace
