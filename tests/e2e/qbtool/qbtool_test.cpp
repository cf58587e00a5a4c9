// qbtool through the built program: exact standard output, standard error
// and exit codes, the files it leaves, and archives byte for byte against
// the ones quilbox makes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "archive_fixture.h"
#include "codec/lz.h"
#include "e2e.h"
#include "qbtool_run.h"

namespace {

using namespace tsup;

// ---- The command line

TEST(QbtoolCommandLine, UsageErrorsEndWithTwoAndSayWhat) {
    // The folder stays empty on purpose: the last two cases have a sound command line, so they get
    // as far as opening the archive and fail there. The bare name "none" is reported as none.arc,
    // which pins the extension qbtool adds to a name that has none.
    TempDir d;
    struct Case {
        std::vector<std::string> args;
        // The whole of standard error, compared exactly. Usage errors end with the hint about
        // --help; an archive that cannot be opened gives its message alone.
        std::string err;
    } cases[] = {
        {{}, "qbtool: a command is needed\nTry 'qbtool --help'.\n"},
        {{"frob"}, "qbtool: unknown command frob\nTry 'qbtool --help'.\n"},
        {{"list"}, "qbtool list: an archive is needed\nTry 'qbtool --help'.\n"},
        {{"list", "--frob", "a.arc"}, "qbtool list: unknown option --frob\nTry 'qbtool --help'.\n"},
        {{"test", "--json", "a.arc"}, "qbtool test: unknown option --json\nTry 'qbtool --help'.\n"},
        {{"list", "-c", "a.arc"}, "qbtool list: unknown option -c\nTry 'qbtool --help'.\n"},
        {{"extract", "--dir", "x", "a.arc"}, "qbtool extract: unknown option --dir\nTry 'qbtool --help'.\n"},
        {{"extract", "-dx", "a.arc"}, "qbtool extract: unknown option -dx\nTry 'qbtool --help'.\n"},
        {{"extract", "a.arc", "--directory"}, "qbtool extract: --directory needs a folder\nTry 'qbtool --help'.\n"},
        {{"test", "a.arc", "b.arc"}, "qbtool test: unexpected operand b.arc\nTry 'qbtool --help'.\n"},
        {{"extract", "a.arc", "-d"}, "qbtool extract: -d needs a folder\nTry 'qbtool --help'.\n"},
        {{"pack", "a.arc"}, "qbtool pack: an archive and a folder are needed\nTry 'qbtool --help'.\n"},
        {{"pack", "--store=1", "a.arc", "."}, "qbtool pack: --store=1 takes no value\nTry 'qbtool --help'.\n"},
        {{"list", "none.arc"}, "qbtool list: cannot open none.arc: no such file\n"},
        {{"test", "none"}, "qbtool test: cannot open none.arc: no such file\n"},
    };
    for (const auto& c : cases) {
        // Only the command goes into the trace, so several cases share a label; the message
        // compared tells them apart. The empty check is needed because the first case has no
        // args[0].
        SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0] + " ...");
        expect_run(qbtool(d, c.args), 2, "", c.err);
    }
}

TEST(QbtoolCommandLine, HelpAndVersionGoToStandardOutput) {
    TempDir d;
    auto help = qbtool(d, {"--help"});
    EXPECT_EQ(help.exit_code, 0);
    // rfind with position 0 can match only at the start, so this is a prefix test: the first line
    // is pinned and the rest of the help may change freely.
    EXPECT_EQ(help.out.rfind("Usage: qbtool COMMAND [OPTION]... ARCHIVE [NAME]...\n", 0), 0u) << help.out;
    // Asking for help after a command gives the same general text, not a page for that command.
    EXPECT_EQ(qbtool(d, {"extract", "--help"}).out, help.out);
    expect_run(qbtool(d, {"--version"}), 0, std::string("qbtool ") + PROJECT_VERSION + "\n" + NOTICE, "");
}

TEST(QbtoolCommandLine, NotAnArchiveEndsWithTwo) {
    TempDir d;
    d.write("plain.txt", "hello\n");
    // A well-formed archive with a single byte after it: the extra byte alone is enough for all
    // three commands to refuse the file, as they refuse plain text.
    d.write("fill.arc", make_archive({{"a.c", "x"}}) + "\x1a");
    for (const char* cmd : {"list", "test", "extract"}) {
        expect_run(qbtool(d, {cmd, "plain.txt"}), 2, "",
                   std::string("qbtool ") + cmd + ": plain.txt is not an archive\n");
        expect_run(qbtool(d, {cmd, "fill.arc"}), 2, "",
                   std::string("qbtool ") + cmd + ": fill.arc is not an archive\n");
    }
    // A pipe is never read (no writer would ever come), nor is a device.
    ASSERT_EQ(mkfifo((d / "pipe.arc").c_str(), 0644), 0);
    // Reading either path would not come to an end, so the kind of file has to be settled before
    // any read. The longer message, with its reason in brackets, shows that this check refused the
    // file and not a look at its contents.
    for (const char* cmd : {"list", "test", "extract"}) {
        expect_run(qbtool(d, {cmd, "pipe.arc"}), 2, "",
                   std::string("qbtool ") + cmd + ": pipe.arc is not an archive (not a regular file)\n");
        expect_run(qbtool(d, {cmd, "/dev/./zero"}), 2, "",
                   std::string("qbtool ") + cmd + ": /dev/./zero is not an archive (not a regular file)\n");
    }
}

// ---- list

TEST(QbtoolList, TableOfEveryMemberWithTotals) {
    TempDir d;
    d.write("a.txt", text_of(3000));
    d.write("b.c", "hello");
    ASSERT_EQ(quilbox(d, {"-uq", "lib.arc", "a.txt", "b.c"}).exit_code, 0);
    auto recs = read_records(d.read("lib.arc"));
    ASSERT_TRUE(recs && recs->size() == 2);
    // The packed size is read back from the archive, not written here as a number, so the expected
    // table follows whatever the compressor produces.
    uint16_t packed = (*recs)[0].size;
    // Below 1,000 the size prints without a comma, so to_string gives the text of its column. The
    // lengths 3,000 and 3,005 are spelled out below with theirs.
    ASSERT_LT(packed, 1000);
    ASSERT_EQ((*recs)[0].type, 12);  // 3,000 bytes: 12 blocks of 256
    std::string p = std::to_string(packed);
    // The ratio is the share saved, cut down to a whole percent. With 400 bytes stored, 2600 * 100
    // / 3000 gives 86%; the total line then has 405 stored of 3,005, and 2600 * 100 / 3005 gives
    // 86% too.
    std::string pct = std::to_string((3000 - packed) * 100 / 3000) + "%";
    std::string total = std::to_string((3005 - packed - 5) * 100 / 3005) + "%";
    // Pads s with spaces to width w, on the left when right is true. A string already that wide is
    // returned as it is; without the size check the unsigned subtraction would wrap to a huge pad.
    auto col = [](std::string s, size_t w, bool right) {
        std::string pad(s.size() < w ? w - s.size() : 0, ' ');
        return right ? pad + s : s + pad;
    };
    // a.txt starts at offset 0 and takes packed bytes, so p serves twice: as the stored size of
    // a.txt and as the offset of b.c. The total line ends after the ratio, with no method or
    // offset.
    std::string expected =
        "Name              Length      Stored  Ratio  Method           Offset\n"
        "a.txt              3,000  " +
        col(p, 10, true) + "  " + col(pct, 5, true) +
        "  LZW 11-bit            0\n"
        "b.c                    5           5     0%  stored      " +
        col(p, 11, true) +
        "\n"
        "2 members          3,005  " +
        col(std::to_string(packed + 5), 10, true) + "  " + col(total, 5, true) + "\n";
    // The archive is named without its extension here, and lib.arc is still found.
    expect_run(qbtool(d, {"list", "lib"}), 0, expected, "");
}

// Checks the JSON through parse_json_lines, so escapes are undone before names are compared. One
// archive comes from quilbox, with expected values taken from its own record; the other is put
// together by hand for names and damage that quilbox would not give.
TEST(QbtoolList, JsonObjectsParseAndMatchTheRecords) {
    TempDir d;
    std::string big = text_of(20000);
    d.write("big.txt", big);
    ASSERT_EQ(quilbox(d, {"-uq", "lib.arc", "big.txt"}).exit_code, 0);
    std::string arc = d.read("lib.arc");
    auto recs = read_records(arc);
    ASSERT_TRUE(recs && recs->size() == 1);
    // A second archive by hand: names that need escaping, a member of
    // 12-bit codes, and a damaged one whose length is unknown.
    Record r = (*recs)[0];
    // (A 12-bit member may expand to 8 times its size only.)
    std::string small = text_of(3000);
    // The output buffer is twice the input, which leaves room for the compressor; n is the number
    // of bytes it wrote, and only those go into the member. Type 255 is what marks the member as
    // one of 12-bit codes, listed below as lzw12.
    std::vector<uint8_t> src(small.begin(), small.end()), wide(6000);
    int32_t n = lz_compress(plat::FarBytes(src.data()), 3000, plat::FarBytes(wide.data()), 6000, 12);
    ASSERT_GT(n, 0);
    std::string hostile = make_archive({{"q\"\\\x01\xe9.c", "abc", 0},
                                        {"caf\xc3\xa9.c", "", 0},
                                        {"wide.txt", std::string(wide.begin(), wide.begin() + n), 255},
                                        {"zz.c", "\xff\xff\xff\xff", 3}});
    d.write("odd.arc", hostile);

    auto one = qbtool(d, {"list", "--json", "lib.arc"});
    EXPECT_EQ(one.exit_code, 0);
    auto objs = parse_json_lines(one.out);
    // An assertion that stops the test, since objs[0] is read next and must exist.
    ASSERT_EQ(objs.size(), 1u);
    JsonObject expected = {{"name", "s:big.txt"},
                           {"name_encoding", "s:utf-8"},
                           {"length", "20000"},
                           {"stored", std::to_string(r.size)},
                           {"ratio", std::to_string((20000 - r.size) * 100 / 20000)},
                           {"method", "s:lzw11"},
                           {"type", std::to_string(r.type)},
                           {"offset", "0"}};
    // The whole map is compared, so a field added to or dropped from the output fails here as well
    // as a wrong value.
    EXPECT_EQ(objs[0], expected);

    auto odd = qbtool(d, {"list", "--json", "odd.arc"});
    // One member that cannot be expanded turns the exit code to 1, but its line and those of the
    // other members are still printed, as the four objects below show.
    EXPECT_EQ(odd.exit_code, 1);
    EXPECT_EQ(odd.err, "qbtool list: 1 member could not be expanded; qbtool test tells why\n");
    objs = parse_json_lines(odd.out);
    ASSERT_EQ(objs.size(), 4u);
    // Not UTF-8: each byte a code point of its value, and the field says so.
    EXPECT_EQ(objs[0]["name_encoding"], "s:bytes");
    // In the output the byte 0xe9 is the code point U+00E9, which parse_json_string returns as the
    // two bytes C3 A9. The next member's name holds those same two bytes for real, so only the
    // encoding field tells a reader which of the two to turn back into one byte.
    EXPECT_EQ(json_name_bytes(objs[0], "name"), "q\"\\\x01\xe9.c");
    EXPECT_EQ(objs[0]["method"], "s:stored");
    // UTF-8: the string a JSON reader gets is the name.
    EXPECT_EQ(objs[1]["name"], "s:caf\xc3\xa9.c");
    EXPECT_EQ(objs[1]["name_encoding"], "s:utf-8");
    // Indexing the map with a key that is absent gives an empty string, which equals none of the
    // values expected here, so a missing field fails too.
    EXPECT_EQ(objs[2]["length"], "3000");
    EXPECT_EQ(objs[2]["method"], "s:lzw12");
    // The members before it hold 3 bytes and none, so its data starts at 3.
    EXPECT_EQ(objs[2]["offset"], "3");
    // The stored size comes from the record and is known even for a damaged member. The length
    // needs the data expanded, and the ratio needs the length, so both are null.
    EXPECT_EQ(objs[3]["length"], "null");
    EXPECT_EQ(objs[3]["ratio"], "null");
    EXPECT_EQ(objs[3]["stored"], "4");
}

// In this layout each member is a text header line followed at once by its bytes. The first header
// is 24 bytes with its CR LF, so hello lies at 24 to 28; the second is 19 bytes, so zz starts at
// 29 + 19 = 48. The offsets listed are those of the data, not of the headers.
TEST(QbtoolList, OldLayoutListedFromItsHeaders) {
    TempDir d;
    d.write("old.arc", "-ARCHIVE- README.TXT 5\r\nhello-ARCHIVE- abc.c 2\r\nzz");
    expect_run(qbtool(d, {"list", "old.arc"}), 0,
               "Name              Length      Stored  Ratio  Method           Offset\n"
               "README.TXT             5           5     0%  stored               24\n"
               "abc.c                  2           2     0%  stored               48\n"
               "2 members              7           7     0%\n",
               "");
}

// ---- test

struct TestCase {
    // Goes into the trace, to tell which case failed.
    const char* what;
    std::string archive;
    // The exit code without --strict: 1 when there is a problem, 0 when there are only notes.
    int code;
    std::string out;  // the problem lines; the summary follows
    // The count the summary gives, which is that of the members qbtool could read: 1 where the
    // trailer counts one record too few, 0 where the only old-layout member is cut off.
    uint16_t members;
};

// Each archive is tested twice, plainly and with --strict. The output has to be the same both
// times; only the exit code may differ.
TEST(QbtoolTest, EachProblemOneLineNamingItsMember) {
    TempDir d;
    d.write("t.txt", text_of(300));
    ASSERT_EQ(quilbox(d, {"-uq", "z.arc", "t.txt"}).exit_code, 0);
    // The compressed bytes of a 300-byte text, which fill two units of 256. Type 2 therefore suits
    // them in the clean case, while under type 4 the same bytes expand to too little.
    std::string packed = block_of(d.read("z.arc"), (*read_records(d.read("z.arc")))[0]);
    const std::string trailer2 = trailer(2);
    // Records made by hand place the data where the case needs it. In "overlap" a.c has bytes 0 to
    // 3 and b.c 2 to 5, so 2 and 3 are shared; in "gap" bytes 2 to 5 lie between the two. In
    // "count one short" only the last record is read as the directory, so the record of a.c counts
    // as 19 stray bytes of data, and byte 0 has lost its owner. Type 255 allows 8 times the stored
    // size: 8 * 9000 = 72000.
    std::vector<TestCase> cases = {
        {"clean, with fill bytes", make_archive({{"a.c", "hello"}, {"b.c", packed, 2}}, "  \0\0 "), 0, "", 2},
        {"capitals", make_archive({{"A.C", "x"}}), 0,
         "note: A.C: capital letters in the name: quilbox cannot reach it by name\n", 1},
        {"order", make_archive({{"b.c", "x"}, {"a.c", "y"}}), 0,
         "note: a.c: out of name order (after b.c): quilbox's search may miss it\n", 2},
        {"twice", make_archive({{"a.c", "x"}, {"a.c", "y"}}), 0,
         "note: a.c: a second member of this name: quilbox reaches only one of them\n", 2},
        {"not plain", make_archive({{"../up.c", "x"}, {"a\x01.c", "y"}}), 0,
         "note: ../up.c: not a plain file name: qbtool extract writes it under a name of its own\n"
         "note: a\\x01.c: not a plain file name: qbtool extract writes it under a name of its own\n",
         2},
        {"past the data", "hello" + dir_record("a.c", 5, 3, 0) + trailer(1), 1,
         "a.c: its data (5 bytes at offset 3) runs past the member data, which ends at 5\n"
         "archive: 3 bytes at offset 0 belong to no member\n",
         1},
        {"overlap", "abcdef" + dir_record("a.c", 4, 0, 0) + dir_record("b.c", 4, 2, 0) + trailer2, 1,
         "b.c: its data overlaps that of a.c (offsets 2 to 3)\n", 2},
        {"gap", "abcdefgh" + dir_record("a.c", 2, 0, 0) + dir_record("b.c", 2, 6, 0) + trailer2, 1,
         "archive: 4 bytes at offset 2 belong to no member\n", 2},
        {"count one short", "ab" + dir_record("a.c", 1, 0, 0) + dir_record("b.c", 1, 1, 0) + trailer(1), 1,
         "archive: 1 byte at offset 0 belongs to no member\n"
         "archive: 19 bytes at offset 2 belong to no member\n",
         1},
        {"damage beside a note", make_archive({{"a.c", "\xff\xff\xff\xff", 1}, {"b.C", "x"}}), 1,
         "a.c: the compressed data is damaged or expands past the 256 bytes its type allows\n"
         "note: b.C: capital letters in the name: quilbox cannot reach it by name\n",
         2},
        {"damaged stream", make_archive({{"a.c", "\xff\xff\xff\xff", 1}}), 1,
         "a.c: the compressed data is damaged or expands past the 256 bytes its type allows\n", 1},
        {"ended early", make_archive({{"a.c", packed, 4}}), 1,
         "a.c: the compressed data ends early: it expands to less than its type (4) says\n", 1},
        {"too wide", make_archive({{"a.c", std::string(9000, 'x'), 255}}), 1,
         "a.c: type 255 allows 72000 bytes for a stored size of 9000: no reader can expand it\n", 1},
        {"size over type", make_archive({{"a.c", std::string(300, 'x'), 1}}), 1,
         "a.c: type 1 allows 256 bytes for a stored size of 300: no reader can expand it\n", 1},
        {"old layout, a member past the end", "-ARCHIVE- a.c 50\r\nhello", 1,
         "note: the old text-headed layout, which quilbox -c converts\n"
         "member 1: its bytes run past the end of the file\n",
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        d.write("lib.arc", c.archive);
        // Taken after the archive is written and before qbtool runs, so the comparison at the end
        // covers both runs.
        auto before = d.snapshot();
        // The counts in the summary are worked out from the expected lines, so a case states only
        // its lines.
        size_t problems = 0, notes = 0;
        // Steps from line to line. Each line of c.out must end with a newline: without one find
        // gives npos, npos + 1 is 0, and the loop would start over without end.
        for (size_t at = 0; at < c.out.size(); at = c.out.find('\n', at) + 1) {
            if (c.out.compare(at, 14, "note: the old ") == 0) continue;  // the layout, no note about a member
            // The conditional picks the variable itself, not a copy, so the increment lands in
            // notes or in problems.
            ++(c.out.compare(at, 6, "note: ") == 0 ? notes : problems);
        }
        std::string members = std::to_string(c.members) + (c.members == 1 ? " member" : " members");
        // The notes are named only when there are some. "damage beside a note" gives "lib.arc: 2
        // members, 1 problem found, 1 note".
        std::string summary =
            "lib.arc: " + members + ", " +
            (problems == 0 ? "no problems" : std::to_string(problems) + (problems == 1 ? " problem" : " problems")) +
            " found" + (notes ? ", " + std::to_string(notes) + (notes == 1 ? " note" : " notes") : "") + "\n";
        expect_run(qbtool(d, {"test", "lib.arc"}), c.code, c.out + summary, "");
        // With --strict a note is enough for exit code 1: "capitals" ends with 0 above and with 1
        // here.
        expect_run(qbtool(d, {"test", "--strict", "lib.arc"}), problems || notes ? 1 : 0, c.out + summary, "");
        EXPECT_EQ(d.snapshot(), before) << "test wrote something";
    }
}

// ---- extract

// Every member is written inside the folder: a stored name that is not a
// plain file name under its last part, cleaned, or member~N, given as shared
// names are given (a plain member of that name keeps it, wherever it lies).
TEST(QbtoolExtract, NamesThatAreNotPlainAreWrittenUnderDerivedNamesInsideTheFolder) {
    TempDir d;
    // The last part is taken after a slash, a backslash or a colon alike. Two names come down to
    // up.c, but the eighth member has that name plainly and keeps it, so they become up~1.c and
    // up~2.c. The names ".." and "" leave nothing to use and become member~1 and member~2. One
    // literal is split because a \x escape takes in every hex digit that follows, and the b would
    // be one.
    d.write("lib.arc", make_archive({{"../up.c", "1"},
                                     {"/tmp/qbx.c", "2"},
                                     {"..\\up.c", "3"},
                                     {"d:other.c", "4"},
                                     {"a\x01"
                                      "b.c",
                                      "5"},
                                     {"..", "6"},
                                     {"", "7"},
                                     {"up.c", "8"},
                                     {"MEMBER", "9"}}));
    // Renaming is no failure: the messages go to standard output and the exit code is 0. Stored
    // names are shown with the control byte and the backslash as \x escapes, so the output stays
    // plain text.
    expect_run(qbtool(d, {"extract", "-d", "out", "lib.arc"}), 0,
               "../up.c: not a plain file name; written as up~1.c\n"
               "/tmp/qbx.c: not a plain file name; written as qbx.c\n"
               "..\\x5cup.c: not a plain file name; written as up~2.c\n"
               "d:other.c: not a plain file name; written as other.c\n"
               "a\\x01b.c: not a plain file name; written as ab.c\n"
               "..: not a plain file name; written as member~1\n"
               "(empty name): not a plain file name; written as member~2\n"
               "9 members written to out\n",
               "");
    // The full contents of the test's folder, the archive included, so a file written beside out
    // instead of in it would show up as an extra entry.
    std::map<std::string, std::string> want = {{"out/up~1.c", "1"},           {"out/qbx.c", "2"}, {"out/up~2.c", "3"},
                                               {"out/other.c", "4"},          {"out/ab.c", "5"},  {"out/member~1", "6"},
                                               {"out/member~2", "7"},         {"out/up.c", "8"},  {"out/MEMBER", "9"},
                                               {"lib.arc", d.read("lib.arc")}};
    EXPECT_EQ(d.snapshot(), want);
    // This path lies outside the snapshot and needs a check of its own. A file of that name left
    // there by something else would fail the test.
    EXPECT_FALSE(fs::exists("/tmp/qbx.c"));
}

// A member that cannot be written is reported on standard error and makes the exit code 1, while
// the summary still goes to standard output with its count of 0.
TEST(QbtoolExtract, DamagedRecordsWriteNothing) {
    struct Case {
        const char* what;
        std::string archive;
        std::string err;
    } cases[] = {
        {"past the end", "ab" + dir_record("a.c", 50, 1, 0) + trailer(1),
         "qbtool extract: a.c: its data lies outside the archive; not written\n"},
        {"damaged", make_archive({{"a.c", "\xff\xff\xff", 1}}),
         "qbtool extract: a.c: its compressed data is damaged; not written\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder for each case, so that the out folder of one case cannot hide what the next
        // one does.
        TempDir w;
        w.write("lib.arc", c.archive);
        expect_run(qbtool(w, {"extract", "-d", "out", "lib.arc"}), 1, "0 members written to out\n", c.err);
        // The snapshot counts one entry although out exists, so an empty folder is not in it; the
        // next line looks at out directly.
        EXPECT_EQ(w.snapshot().size(), 1u) << "more than the archive is left";
        EXPECT_TRUE(fs::is_directory(w / "out") && fs::is_empty(w / "out"));
    }
}

// What qbtool test calls a problem does not stop extract, as long as each record's own bytes lie
// inside the data: both runs end with 0 and an empty standard error.
TEST(QbtoolExtract, OverlapsAndAWrongCountWriteOnlyWhatTheRecordsSay) {
    TempDir d;
    d.write("lib.arc", "abcdef" + dir_record("a.c", 4, 0, 0) + dir_record("b.c", 4, 2, 0) + trailer(2));
    expect_run(qbtool(d, {"extract", "--directory=o", "lib.arc"}), 0, "2 members written to o\n", "");
    EXPECT_EQ(d.read("o/a.c"), "abcd");
    EXPECT_EQ(d.read("o/b.c"), "cdef");
    // One record fewer than there are: the last one alone is the directory.
    d.write("short.arc", "ab" + dir_record("a.c", 1, 0, 0) + dir_record("b.c", 1, 1, 0) + trailer(1));
    expect_run(qbtool(d, {"extract", "-d", "s", "short.arc"}), 0, "1 member written to s\n", "");
    EXPECT_EQ(d.read("s/b.c"), "b");
    // The two archives, two files in o and one in s. A sixth would mean that a.c was written from
    // the record the trailer leaves out.
    EXPECT_EQ(d.snapshot().size(), 5u);
}

TEST(QbtoolExtract, DuplicatesAndUpperCaseMembersEachGetAFile) {
    TempDir d;
    std::string text = text_of(5000);
    d.write("src/a/x.c", text);
    d.write("src/b/x.c", "second x\n");
    d.write("src/c/x.c", "third x\n");
    // quilbox stores the three files under their last part alone, which gives three members all
    // named x.c.
    ASSERT_EQ(quilbox(d, {"-uq", "lib.arc", "src/a/x.c", "src/b/x.c", "src/c/x.c"}).exit_code, 0);
    std::string arc = d.read("lib.arc");
    auto recs = *read_records(arc);
    ASSERT_EQ(recs.size(), 3u);
    // Members as the old layout's convert leaves them: upper case, unsorted.
    std::vector<FixtureMember> members;
    // The blocks are carried over still compressed, so each has to keep its type, or it would be
    // expanded wrongly.
    for (const auto& r : recs) members.push_back({r.name, block_of(arc, r), r.type});
    members.push_back({"README.TXT", "read me\n", 0});
    members.push_back({"X.C", "upper x\n", 0});
    members.push_back({"b.c", "bee\n", 0});
    d.write("mixed.arc", make_archive(members));
    // Names clash without regard to case, since X.C would be the same file as x.c on some file
    // systems. The new name keeps the member's own letters, and the numbers run on across both
    // spellings, hence X~3.C.
    std::map<std::string, std::string> out_files = {{"x.c", text},          {"x~1.c", "second x\n"},
                                                    {"x~2.c", "third x\n"}, {"README.TXT", "read me\n"},
                                                    {"X~3.C", "upper x\n"}, {"b.c", "bee\n"}};
    // Neither deep nor deep/out exists yet; extract makes both.
    expect_run(qbtool(d, {"extract", "-d", "deep/out", "mixed.arc"}), 0,
               "x.c: another member has this name; written as x~1.c\n"
               "x.c: another member has this name; written as x~2.c\n"
               "X.C: another member has this name; written as X~3.C\n"
               "6 members written to deep/out\n",
               "");
    for (const auto& [name, bytes] : out_files) EXPECT_EQ(d.read("deep/out/" + name), bytes) << name;
    // The loop above finds the files expected; the count shows that there are no others.
    EXPECT_EQ(files_in(d / "deep/out").size(), out_files.size());

    // By name, matched as quilbox matches, letters in either case: every member of it.
    expect_run(qbtool(d, {"extract", "-d", "named", "mixed.arc", "X.c", "readme.txt", "nope.c"}), 1,
               "x.c: another member has this name; written as x~1.c\n"
               "x.c: another member has this name; written as x~2.c\n"
               "X.C: another member has this name; written as X~3.C\n"
               "5 members written to named\n",
               "qbtool extract: nope.c: no such member in mixed.arc\n");
    // The number is the same as in the full extraction above. X.c stands for all four members of
    // that name and readme.txt for one, which makes the five written; the name that matches
    // nothing costs the exit code but not the other files.
    EXPECT_EQ(d.read("named/X~3.C"), "upper x\n");
    EXPECT_FALSE(d.exists("named/b.c"));
}

TEST(QbtoolExtract, ExistingFilesKeptUnlessForcedAndLinksNeverFollowed) {
    TempDir d;
    d.write("lib.arc", make_archive({{"a.c", "new a"}, {"b.c", "new b"}, {"c.c", "new c"}}));
    d.write("out/a.c", "old a");
    d.write("outside.txt", "keep me");
    // A link's target is taken from the folder the link is in, so ../outside.txt is the file
    // written just above, outside out.
    ASSERT_EQ(symlink("../outside.txt", (d / "out/b.c").c_str()), 0);
    ASSERT_EQ(symlink("../nowhere.txt", (d / "out/c.c").c_str()), 0);  // dangling: it exists all the same
    expect_run(qbtool(d, {"extract", "-d", "out", "lib.arc"}), 1, "0 members written to out\n",
               "qbtool extract: a.c: the file exists; not overwritten (--force overwrites it)\n"
               "qbtool extract: b.c: the file exists; not overwritten (--force overwrites it)\n"
               "qbtool extract: c.c: the file exists; not overwritten (--force overwrites it)\n");
    EXPECT_EQ(d.read("out/a.c"), "old a");
    // is_symlink looks at the link itself, so it holds for one whose target does not exist.
    EXPECT_TRUE(fs::is_symlink(d / "out/c.c"));
    expect_run(qbtool(d, {"extract", "-d", "out", "--force", "lib.arc"}), 0, "3 members written to out\n", "");
    EXPECT_EQ(d.read("out/a.c"), "new a");
    // Reading through a link that had been followed would give "new b" as well. The checks below
    // settle it: the links are gone, outside.txt has its old text, and nowhere.txt was not
    // created.
    EXPECT_EQ(d.read("out/b.c"), "new b");
    EXPECT_EQ(d.read("out/c.c"), "new c");
    EXPECT_FALSE(fs::is_symlink(d / "out/b.c"));
    EXPECT_FALSE(fs::is_symlink(d / "out/c.c"));
    EXPECT_EQ(d.read("outside.txt"), "keep me");
    EXPECT_FALSE(d.exists("nowhere.txt"));
    EXPECT_EQ(files_in(d / "out"), (std::vector<std::string>{"a.c", "b.c", "c.c"})) << "a temporary file is left";
}

// --stdout (-c): the members' bytes alone, in directory order, on standard
// output; messages on standard error; no file written.
TEST(QbtoolExtract, StdoutWritesTheMembersBytesAlone) {
    TempDir d;
    std::string text = text_of(20000);
    d.write("t.txt", text);
    // The length is given because the literal starts with a zero byte and would otherwise make an
    // empty string. CR LF and 0x1a are bytes that a text mode stream on Windows can change or stop
    // at, so they show that the output is binary.
    d.write("b.bin", std::string("\0\r\n\x1a\xff", 5));
    ASSERT_EQ(quilbox(d, {"-uq", "z.arc", "t.txt", "b.bin"}).exit_code, 0);
    auto before = d.snapshot();
    // The name matches in either case here too, and no summary line is mixed in with the bytes.
    expect_run(qbtool(d, {"extract", "--stdout", "z.arc", "T.TXT"}), 0, text, "");
    // b.bin comes first although quilbox was given t.txt first: the order is that of the
    // directory, which quilbox keeps by name.
    expect_run(qbtool(d, {"extract", "-c", "z.arc"}), 0, std::string("\0\r\n\x1a\xff", 5) + text, "");
    // A name that is not found gives exit code 1, but the bytes of the members that were found are
    // still written.
    expect_run(qbtool(d, {"extract", "-c", "z.arc", "b.bin", "none.c"}), 1, std::string("\0\r\n\x1a\xff", 5),
               "qbtool extract: none.c: no such member in z.arc\n");
    EXPECT_EQ(d.snapshot(), before);
}

}  // namespace
