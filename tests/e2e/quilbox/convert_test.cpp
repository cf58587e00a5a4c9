// quilbox -c, end to end: an old text-headed archive becomes a current one
// with its members in the same order, names as the headers have them (cut to
// 12), fill bytes after the last member ignored; a damaged old archive is
// left as it was, with convert's line alone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quilbox_run.h"
#include "unpack.h"

namespace {

using tsup::DONE;
using tsup::TempDir;
using tsup::TITLE;

std::string header(const std::string& name, size_t length, const std::string& space = " ") {
    return "-ARCHIVE-" + space + name + space + std::to_string(length) + "\r\n";
}

std::string old_member(const std::string& name, const std::string& data) { return header(name, data.size()) + data; }

// Three members out of name order; the second has capitals, the third a
// name of 17 characters and blanks of every kind around it.
const std::string OLD = old_member("zeta.c", "last letter\n") + old_member("Alpha.H", "") +
                        header("averylongname.txt", 3, " \t\v\f ") + "xyz";
const std::vector<tsup::FixtureMember> CONVERTED = {
    {"zeta.c", "last letter\n"}, {"Alpha.H", ""}, {"averylongnam", "xyz"}};

TEST(Convert, MembersKeepTheirOrderAndNames) {
    struct Case {
        const char* what;
        std::string old;
    };
    const Case cases[] = {
        {"plain", OLD},
        {"fill bytes after the last member", OLD + std::string("\0\0  \0", 5)},
        {"an end-of-file mark after the last member", OLD + "\x1a"},
        {"blanks before the first header", " \r\n" + OLD},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir d;
        d.write("old.arc", c.old);
        tsup::RunResult r = tsup::quilbox(d, {"-co", "old"});
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, TITLE + DONE);
        EXPECT_EQ(tsup::show(d.read("old.arc")), tsup::show(tsup::make_archive(CONVERTED)));
        EXPECT_EQ(d.read("old.bak"), c.old);
        EXPECT_EQ(d.files(), (std::vector<std::string>{"old.arc", "old.bak"}));
    }
}

// Only the bytes after a header's first one are matched: whatever that byte
// is, a member follows, and none after it is dropped.
TEST(Convert, AHeaderIsReadWhateverItsFirstByte) {
    TempDir d;
    d.write("old.arc", "-ARCHIVE- a.c 1\r\nA*ARCHIVE- b.c 1\r\nB-ARCHIVE- c.c 1\r\nC");
    tsup::RunResult r = tsup::quilbox(d, {"-cn", "old"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, TITLE + DONE);
    EXPECT_EQ(tsup::show(d.read("old.arc")),
              tsup::show(tsup::make_archive({{"a.c", "A"}, {"b.c", "B"}, {"c.c", "C"}})));
}

TEST(Convert, AnOldArchiveOfOneEmptyMemberAndQuietNoBackup) {
    TempDir d;
    d.write("e.arc", header("e", 0));
    tsup::RunResult r = tsup::quilbox(d, {"-conq", "e.arc"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(tsup::show(d.read("e.arc")), tsup::show(tsup::make_archive({{"e", ""}})));
    EXPECT_EQ(d.files(), (std::vector<std::string>{"e.arc"}));
}

TEST(Convert, DamagedOldArchiveIsLeftAsItWas) {
    struct Case {
        std::string old;
        std::string reason;
    };
    const std::string first = old_member("a.c", "aaa");
    const Case cases[] = {
        {first + header("b.c", 65536) + "b", "damaged: a member's length is not 0 to 65,535"},
        {first + "-ARCHIVE- b.c -1\r\n", "damaged: a member's length is not 0 to 65,535"},
        {first + header("b.c", 10) + "short", "damaged: a member runs past the end of the file"},
        {first + "-ARCHIVE- b.c 3", "damaged: a member runs past the end of the file"},
        {first + "-ARCHIVE- b.c\r\nbbb", "damaged: a member header has no length"},
        {first + "-ARCHIVE-  \r\n", "damaged: a member header has no name"},
        // More than the largest block: only convert's own line, none of the member packer's.
        {first + old_member("b.c", std::string(65521, 'b')), "a member does not fit in memory"},
        {first + old_member("b.c", std::string(65535, 'b')), "a member does not fit in memory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason + " " + tsup::show(c.old));
        TempDir d;
        d.write("old.arc", c.old);
        tsup::RunResult r = tsup::quilbox(d, {"-c", "old.arc"});
        EXPECT_EQ(r.exit_code, 8);
        EXPECT_EQ(r.err, TITLE + "\nError: old.arc cannot be converted (" + c.reason + "); it was left as it was\n");
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(d.read("old.arc"), c.old);
        EXPECT_EQ(d.files(), (std::vector<std::string>{"old.arc"}));
    }
}

}  // namespace

namespace {

TEST(Convert, CompressesMembersWhenThatPays) {
    std::string text;
    for (int i = 0; i < 200; ++i) text += "int value_" + std::to_string(i % 5) + " = 1;\n";
    std::string noise(200, '\0');
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 7919u) ^ (i >> 3) * 131u);
    const std::string big(43688, 'a');  // its buffer size wraps in 16 bits: stored as it is
    TempDir d;
    d.write("old.arc",
            old_member("text.c", text) + old_member("noise", noise) + old_member("big", big) + old_member("none", ""));
    tsup::RunResult r = tsup::quilbox(d, {"-cq", "old.arc"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::vector<tsup::Unpacked> m = tsup::unpack(d.read("old.arc"));
    ASSERT_EQ(m.size(), 4u);
    EXPECT_EQ(m[0].name, "text.c");
    EXPECT_EQ(m[0].type, (text.size() + 255) / 256);
    EXPECT_LT(m[0].size, text.size());
    EXPECT_EQ(m[0].data, text);
    EXPECT_EQ(m[1].type, 0);
    EXPECT_EQ(m[1].data, noise);
    EXPECT_EQ(m[2].type, 0);
    EXPECT_EQ(m[2].size, big.size());
    EXPECT_EQ(m[3].type, 0);
    EXPECT_EQ(m[3].size, 0);
    // Blocks back to back from offset 0 in the old order.
    EXPECT_EQ(m[1].offset, m[0].size);
    EXPECT_EQ(m[2].offset, m[0].size + m[1].size);
}

}  // namespace
