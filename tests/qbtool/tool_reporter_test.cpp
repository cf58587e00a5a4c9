// qbtool's reporter: a failure the archive library reports while qbtool has
// it build an archive becomes one complaint of the subcommand, and what
// quilbox shows as progress is left out.
#include <gtest/gtest.h>

#include <string>

#include "platform/console.h"
#include "tool.h"

namespace {

struct Printed {
    std::string out;
    std::string err;
};

template <typename... Args>
Printed reported(qb::Event e, Args... args) {
    qbt::ToolReporter reporter;
    reporter.command = "pack";
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    qb::report(&reporter, e, args...);
    plat::con_flush(plat::Stream::out);
    plat::con_flush(plat::Stream::err);
    Printed p;
    p.out = testing::internal::GetCapturedStdout();
    p.err = testing::internal::GetCapturedStderr();
    return p;
}

TEST(ToolReporter, FailuresAreComplaintsOfTheSubcommand) {
    Printed p = reported(qb::Event::scratch_is_link, "out/quilbox.$$$");
    EXPECT_EQ(p.out, "");
    EXPECT_EQ(p.err, "qbtool pack: the scratch file out/quilbox.$$$ is a symbolic link\n");
    p = reported(qb::Event::archive_full, "a.c", 65535u);
    EXPECT_EQ(p.err, "qbtool pack: a.c was left out: an archive holds at most 65535 members\n");
    p = reported(qb::Event::left_as_it_was, "the disk is full", "x.arc");
    EXPECT_EQ(p.err, "qbtool pack: the disk is full; x.arc is as it was\n");
}

TEST(ToolReporter, ProgressAndNotesOnNamesAreLeftOut) {
    for (qb::Event e : {qb::Event::adding, qb::Event::updating, qb::Event::update_not_found, qb::Event::own_archive}) {
        Printed p = reported(e, "a.c");
        EXPECT_EQ(p.out + p.err, "") << static_cast<int>(e);
    }
}

}  // namespace
