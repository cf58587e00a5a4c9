// qbtool's reporter: a failure the archive library reports while qbtool has
// it put an archive in place becomes one complaint of the subcommand, and
// what quilbox shows as progress is left out.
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

TEST(ToolReporter, FailuresToInstallAreComplaintsOfTheSubcommand) {
    Printed p = reported(qb::Event::backup_not_renamed, "x.arc", "x.bak");
    EXPECT_EQ(p.out, "");
    EXPECT_EQ(p.err, "qbtool pack: cannot rename x.arc to x.bak; it is as it was\n");
    p = reported(qb::Event::not_installed_moved, "x.bak", "qbpack.$$$");
    EXPECT_EQ(p.err,
              "qbtool pack: cannot put the new archive in place; the old one is x.bak, the new one qbpack.$$$\n");
    p = reported(qb::Event::left_as_it_was, "the disk is full", "x.arc");
    EXPECT_EQ(p.err, "qbtool pack: the disk is full; x.arc is as it was\n");
}

TEST(ToolReporter, WhatQuilboxShowsAsProgressIsLeftOut) {
    for (qb::Event e : {qb::Event::adding, qb::Event::updating, qb::Event::extracted}) {
        Printed p = reported(e, "a.c");
        EXPECT_EQ(p.out + p.err, "") << static_cast<int>(e);
    }
}

}  // namespace
