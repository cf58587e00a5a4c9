// quilbox -v, end to end: the record renamed and the directory sorted again
// in place, member data untouched, no backup; the failures leave the archive
// as it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quilbox_run.h"

namespace {

using tsup::dir_record;
using tsup::DONE;
using tsup::TempDir;
using tsup::TITLE;

using tsup::BEFORE;
using tsup::DATA;
using tsup::REC_A;
using tsup::REC_B;
using tsup::REC_C;

// A rename changes only the name in the record: size, offset and type go along to its new place.
// The member data therefore stays in its old order even when the directory's order changes.
TEST(Rename, RenamedRecordTakesItsPlaceInNameOrder) {
    struct Case {
        std::vector<std::string> names;
        // The expected directory in its new name order, without the trailer, which the check below
        // adds.
        std::string records;
    };
    // The cut to 12 characters turns "averyveryverylong.c" into "averyveryver", extension lost.
    // The "sub\x.c" case differs from the commands that store files, where the directory part is
    // dropped from the member name.
    const Case cases[] = {
        {{"b.c", "0.c"}, dir_record("0.c", 12, 6, 0) + REC_A + REC_C},
        {{"A.C", "Z.C"}, REC_B + REC_C + dir_record("z.c", 6, 0, 0)},  // names are lowered
        // Cut to 12 characters; a directory part is kept as a part of the name.
        {{"a.c", "averyveryverylong.c"}, dir_record("averyveryver", 6, 0, 0) + REC_B + REC_C},
        {{"a.c", "sub\\x.c"}, REC_B + REC_C + dir_record("sub\\x.c", 6, 0, 0)},
        // Only the first two names count.
        {{"c.c", "0", "b.c", "q"}, dir_record("0", 3, 18, 3) + REC_A + REC_B},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.names[1]);
        TempDir d;
        d.write("lib.arc", BEFORE);
        std::vector<std::string> args = {"-v", "lib.arc"};
        args.insert(args.end(), c.names.begin(), c.names.end());
        tsup::RunResult r = tsup::quilbox(d, args);
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, TITLE + DONE);
        EXPECT_EQ(tsup::show(d.read("lib.arc")), tsup::show(DATA + c.records + tsup::trailer(3)));
        // No lib.bak may appear, although no option turned the backup off.
        EXPECT_EQ(d.files(), (std::vector<std::string>{"lib.arc"}));
    }
}

// The names must not be sorted as they are for the storing commands: a.c would then come first,
// and the run would rename a.c to c.c instead.
TEST(Rename, NamesAreTakenInTheOrderGivenAndMayMakeTwins) {
    TempDir d;
    d.write("lib.arc", BEFORE);
    // From standard input, as given: c.c becomes a second a.c.
    tsup::RunResult r = tsup::quilbox(d, {"-vr", "lib.arc"}, "c.c\na.c\n");
    EXPECT_EQ(r.exit_code, 0);
    std::string after = d.read("lib.arc");
    // The size is asserted first because substr throws when it starts past the end of the string.
    ASSERT_EQ(after.size(), BEFORE.size());
    const std::string twin_a = after.substr(DATA.size(), 19);
    const std::string twin_c = after.substr(DATA.size() + 19, 19);
    const std::string renamed_c = dir_record("a.c", 3, 18, 3);
    // Nothing fixes the order of two records with equal names, so both orders pass. Together they
    // take 2 x 19 = 38 bytes, and b.c's record must follow them.
    EXPECT_TRUE((twin_a == REC_A && twin_c == renamed_c) || (twin_a == renamed_c && twin_c == REC_A))
        << tsup::show(after);
    EXPECT_EQ(after.substr(0, DATA.size()), DATA);
    EXPECT_EQ(after.substr(DATA.size() + 38), REC_B + tsup::trailer(3));
}

TEST(Rename, ToItsOwnNameRewritesTheDirectoryWithoutFill) {
    TempDir d;
    // The fill is built with bytes() because a plain literal would end at its first zero byte.
    d.write("lib.arc", BEFORE + tsup::bytes({0x20, 0, 0, 0x20}));
    tsup::RunResult r = tsup::quilbox(d, {"-vq", "lib.arc", "b.c", "b.c"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(tsup::show(d.read("lib.arc")), tsup::show(BEFORE));
}

// All failures must come before the first write. The file ends in a fill byte, which any rewriting
// of the directory would drop, so comparing the whole file shows even a harmless-looking write.
TEST(Rename, FailuresLeaveTheArchiveAsItWas) {
    struct Case {
        std::string option;
        std::vector<std::string> names;
        std::string err;
    };
    const std::string two = "\nTwo filenames required\n";
    // With no names at all the message ignores -q, but with just one name -q silences it. The
    // search compares whole names exactly: "a" does not find a.c, and "Up.C" is lowered to up.c
    // before the search, so it misses the record spelled in capitals.
    const Case cases[] = {
        {"-v", {}, TITLE + two},
        {"-vq", {}, two},  // shown under -q too
        {"-v", {"a.c"}, TITLE + two},
        {"-vq", {"a.c"}, ""},
        {"-v", {"x.c", "y.c"}, TITLE + "\nFile x.c not found in lib.arc"},
        {"-vq", {"x.c", "y.c"}, ""},
        {"-v", {"Up.C", "y.c"}, TITLE + "\nFile up.c not found in lib.arc"},  // stored in capitals
        {"-v", {"a", "y.c"}, TITLE + "\nFile a not found in lib.arc"},
    };
    // Up.C comes first because capitals sort before small letters in byte order. It is empty, so
    // the offsets of the other members stay as they are in DATA.
    const std::string file = DATA + dir_record("Up.C", 0, 21, 0) + REC_A + REC_B + REC_C + tsup::trailer(4) + " ";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option + " " + c.err);
        TempDir d;
        d.write("lib.arc", file);
        std::vector<std::string> args = {c.option, "lib.arc"};
        args.insert(args.end(), c.names.begin(), c.names.end());
        tsup::RunResult r = tsup::quilbox(d, args);
        EXPECT_EQ(r.exit_code, 8);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(d.read("lib.arc"), file);
    }
}

}  // namespace

namespace {

// The 3,449 records take 65,531 bytes, one record more than the directory table holds. Here the
// message offers no slow update as a way out, and -q silences it while the exit code stays 8.
TEST(Rename, DirectoryTooLargeForMemory) {
    std::vector<tsup::FixtureMember> members;
    for (int i = 0; i < 3449; ++i) members.push_back({"m" + std::to_string(10000 + i), ""});
    const std::string file = tsup::make_archive(members);
    for (const char* option : {"-v", "-vq"}) {
        TempDir d;
        d.write("lib.arc", file);
        tsup::RunResult r = tsup::quilbox(d, {option, "lib.arc", "m10000", "a"});
        EXPECT_EQ(r.exit_code, 8);
        EXPECT_EQ(r.err, std::string(option) == "-v" ? TITLE + "\nNot enough memory to read archive directory\n" : "");
        EXPECT_EQ(d.read("lib.arc"), file);
    }
}

}  // namespace
