// quilbox -d, end to end: which members go, what is printed, the new archive
// byte for byte (kept members back to back from offset 0), the backup, and a
// damaged archive left as it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quilbox_run.h"

namespace {

using tsup::DONE;
using tsup::FixtureMember;
using tsup::TempDir;
using tsup::TITLE;

const FixtureMember A{"a.c", "alpha\n"};
const FixtureMember B{"b.c", "bravo bravo\n"};
const FixtureMember C{"c.c", "\x01\x02\x03", 3};  // a compressed block is copied as it is

TEST(Delete, RemovesNamedMembersAndReportsTheOthers) {
    struct Case {
        std::vector<std::string> names;
        std::vector<FixtureMember> kept;
        std::string out;
        int exit_code;
    };
    const Case cases[] = {
        {{"b.c"}, {A, C}, "\nDeleted: b.c", 0},
        {{"B.C"}, {A, C}, "\nDeleted: b.c", 0},  // names are lowered
        {{"zz.c"}, {A, B, C}, "\nFile not found: zz.c", 8},
        // The scan for a.b stops at a.c, which is read again for b.c.
        {{"b.c", "a.b"}, {A, C}, "\nFile not found: a.b\nDeleted: b.c", 0},
        {{"c.c", "d.c"}, {A, B}, "\nDeleted: c.c\nFile not found: d.c", 0},
        {{"a.c", "c.c", "b.c"}, {}, "\nDeleted: a.c\nDeleted: b.c\nDeleted: c.c", 0},
        // A name with a directory part never matches a member, and the
        // names after it are found as if it were not there.
        {{"sub\\a.c"}, {A, B, C}, "\nFile not found: sub\\a.c", 8},
        {{"x/a.c", "b.c"}, {A, C}, "\nFile not found: x/a.c\nDeleted: b.c", 0},
        {{"c.c", "d:\\b.c"}, {A, B}, "\nFile not found: d:\\b.c\nDeleted: c.c", 0},
        {{}, {A, B, C}, "", 8},
    };
    const std::string before = tsup::make_archive({A, B, C});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        TempDir d;
        d.write("lib.arc", before);
        std::vector<std::string> args = {"-d", "lib"};
        args.insert(args.end(), c.names.begin(), c.names.end());
        tsup::RunResult r = tsup::quilbox(d, args);
        EXPECT_EQ(r.exit_code, c.exit_code);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, TITLE + (c.exit_code == 0 ? DONE : ""));
        EXPECT_EQ(tsup::show(d.read("lib.arc")), tsup::show(tsup::make_archive(c.kept)));
        // The archive is rewritten even when nothing matched, the old one kept as the backup.
        EXPECT_EQ(d.read("lib.bak"), before);
        EXPECT_EQ(d.files(), (std::vector<std::string>{"lib.arc", "lib.bak"}));
    }
}

TEST(Delete, DeletingEveryMemberLeavesTheTrailerAlone) {
    TempDir d;
    d.write("lib.arc", tsup::make_archive({A}));
    tsup::RunResult r = tsup::quilbox(d, {"-d", "lib.arc", "a.c"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(tsup::show(d.read("lib.arc")), tsup::show(tsup::bytes({0, 0, 0x01, 0x04, '1', '2'})));
}

TEST(Delete, QuietKeepsTheNotFoundLinesAndNoBackupMakesNone) {
    TempDir d;
    d.write("lib.arc", tsup::make_archive({A, B, C}));
    tsup::RunResult r = tsup::quilbox(d, {"-dqn", "lib.arc", "x.c", "b.c"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "\nFile not found: x.c");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(d.read("lib.arc"), tsup::make_archive({A, C}));
    EXPECT_EQ(d.files(), (std::vector<std::string>{"lib.arc"}));
}

TEST(Delete, CompactsBlocksOutOfOrderBigAndEmptyMembersAndDropsFill) {
    TempDir d;
    std::string big(40000, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 251);
    // Blocks: c.c (40,000 bytes) at 0, b.c at 40,000; a.c is empty. The
    // directory is in name order, the blocks are not; fill bytes follow.
    std::string file = big + "bb" + tsup::dir_record("a.c", 0, 40002, 0) + tsup::dir_record("b.c", 2, 40000, 0) +
                       tsup::dir_record("c.c", 40000, 0, 0) + tsup::trailer(3) + tsup::bytes({0, 0x20, 0});
    d.write("sub/lib.arc", file);
    tsup::RunResult r = tsup::quilbox(d, {"-d", "SUB\\lib.arc", "b.c"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(tsup::show(d.read("sub/lib.arc")), tsup::show(tsup::make_archive({{"a.c", ""}, {"c.c", big}})));
    EXPECT_EQ(d.read("sub/lib.bak"), file);
}

TEST(Delete, DamagedArchiveIsLeftAsItWas) {
    TempDir d;
    // b.c claims 50 bytes at offset 3, past the end of the member data.
    std::string file =
        std::string("aaa") + tsup::dir_record("a.c", 3, 0, 0) + tsup::dir_record("b.c", 50, 3, 0) + tsup::trailer(2);
    d.write("lib.arc", file);
    tsup::RunResult r = tsup::quilbox(d, {"-d", "lib.arc", "a.c"});
    EXPECT_EQ(r.exit_code, 8);
    EXPECT_EQ(r.err, TITLE + "\nError: a member lies outside the archive; lib.arc was left as it was\n");
    EXPECT_EQ(d.read("lib.arc"), file);
    EXPECT_EQ(d.files(), (std::vector<std::string>{"lib.arc"}));
}

}  // namespace

namespace {

TEST(Delete, ArchiveNamedLikeItsBackupIsReplacedNotLost) {
    TempDir d;
    d.write("LIB.BAK", tsup::make_archive({A, B}));
    tsup::RunResult r = tsup::quilbox(d, {"-d", "lib.bak", "a.c"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(d.read("LIB.BAK"), tsup::make_archive({B}));
    EXPECT_EQ(d.files(), (std::vector<std::string>{"LIB.BAK"}));
}

}  // namespace
