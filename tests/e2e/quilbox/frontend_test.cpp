// quilbox end to end: the command line, the archive's name and layout, the
// name list limits, the list command, and the exit codes.
#include <gtest/gtest.h>

#include <string>

#include "archive_fixture.h"
#include "quilbox_run.h"

using namespace std::string_literals;

namespace {

using namespace tsup;

RunResult qb(const TempDir& d, const std::vector<std::string>& args, const std::string& in = "") {
    return quilbox(d, args, in);
}

// An aggregate, so each case is written as a brace list in the order arguments, exit code, stdout,
// stderr. Both texts are the complete expected output, not fragments, so a missing or extra
// newline counts as a difference.
struct Expect {
    std::vector<std::string> args;
    int code;
    std::string out;
    std::string err;
};

// Runs quilbox once and compares everything with EXPECT, so a failing case is reported under its
// joined arguments and the rest of the table still runs. It doesn't look at the folder; tests that
// care which files exist or what they hold check that themselves.
void check(const TempDir& d, const Expect& e, const std::string& in = "") {
    RunResult r = qb(d, e.args, in);
    std::string what;
    for (const auto& a : e.args) what += a + " ";
    EXPECT_EQ(r.exit_code, e.code) << what;
    EXPECT_EQ(show(r.out), show(e.out)) << what;
    EXPECT_EQ(show(r.err), show(e.err)) << what;
}

// Expected on stdout, while the title goes to stderr. A bare run and --help share this text but
// differ in exit code (2 and 0) and in whether the title is printed.
const std::string USAGE =
    "Usage   - quilbox [-cdlmtuvx rqno] archive [filename(s)]\n\n"
    "Commands\n"
    "        -c convert old archive file to new format\n"
    "        -d delete the filename(s) from the archive\n"
    "        -l list the filenames in the archive\n"
    "        -m same as -l\n"
    "        -t same as -u but quicker\n"
    "        -u update files by adding or replacing\n"
    "           the filename(s) to the archive\n"
    "        -v rename file\n"
    "        -x extract the filename(s) from the archive\n"
    "\n"
    "Flags\n"
    "        -r read the filenames from stdin (one per line)\n"
    "        -q set quiet on\n"
    "        -n the .bak file is not created\n"
    "        -o filename(s) kept in original (uncompressed) form\n";

TEST(CommandLine, NoArgumentsShowsTitleAndUsage) { check(TempDir(), {{}, 2, USAGE, TITLE}); }

// Only as the whole command line, and spelt exactly so; anywhere else the
// words are an option group like any other.
TEST(CommandLine, HelpAndVersionAlone) {
    TempDir d;
    // With an archive name, "--help" is read as an option group whose first letter is "-", hence
    // the invalid option. Without one, the missing name is reported before the letters are looked
    // at: "-h" alone gives that error although h is no option.
    const Expect cases[] = {
        {{"--help"}, 0, USAGE, ""},
        {{"--version"}, 0, "quilbox "s + PROJECT_VERSION + "\n" + NOTICE, ""},
        {{"--help", "lib"}, 4, "", "Error, invalid option: -\n"},
        {{"--version", "lib"}, 4, "", "Error, invalid option: -\n"},
        {{"--HELP"}, 4, "", "Error, missing library name\n"},
        {{"-help"}, 4, "", "Error, missing library name\n"},
        {{"-h"}, 4, "", "Error, missing library name\n"},
        {{"-V"}, 4, "", "Error, missing library name\n"},
    };
    for (const auto& c : cases) check(d, c);
    EXPECT_TRUE(d.files().empty());
}

TEST(CommandLine, ErrorsBeforeAnythingIsOpened) {
    TempDir d;
    const std::string long_name(60, 'a');  // 64 characters once ".arc" is added
    // A bad option group is reported without the title, even when -q isn't given; an overlong
    // archive name comes after the title. -q takes away the title but not that message, which
    // quotes the name as typed, without ".arc".
    const Expect cases[] = {
        {{"-l"}, 4, "", "Error, missing library name\n"},
        {{"-q"}, 4, "", "Error, missing library name\n"},
        {{"l", "lib"}, 4, "", "Error, missing option parameter\n"},
        {{"-", "lib"}, 4, "", "Error, missing information in option parameter\n"},
        {{"-q", "lib"}, 4, "", "Error, missing information in option parameter\n"},
        {{"-l?", "lib"}, 4, "", "Error, invalid option: ?\n"},
        {{"-qZ", "lib"}, 4, "", "Error, invalid option: Z\n"},
        {{"-l", long_name}, 4, "", TITLE + "Error, the archive name " + long_name + " is longer than 63 characters\n"},
        {{"-lq", long_name}, 4, "", "Error, the archive name " + long_name + " is longer than 63 characters\n"},
    };
    for (const auto& c : cases) check(d, c);
}

TEST(CommandLine, ArchiveNotFoundForEveryReadingCommand) {
    TempDir d;
    // -u is absent because it creates a missing archive instead of failing. With q added, the
    // title and the message both go, and only exit code 4 tells of the failure.
    for (const char* opt : {"-l", "-m", "-x", "-d", "-v", "-c"}) {
        check(d, {{opt, "lib"}, 4, "", TITLE + "Library file lib.arc not found\n"});
        check(d, {{std::string(opt) + "q", "lib"}, 4, "", ""});
    }
    check(d, {{"-l", "..\\lib"}, 4, "", TITLE + "Library file ..\\lib not found\n"});
    EXPECT_TRUE(d.files().empty());
}

TEST(CommandLine, LayoutRefusals) {
    TempDir d;
    d.write("text.arc", "just some text\n");
    d.write("old.arc", "-ARCHIVE- a.c 3\r\nabc");
    d.write("new.arc", trailer(0));
    d.write("empty.arc", "");
    // Just the last two bytes of a trailer, which is six bytes long, so the ending alone must not
    // pass for an archive.
    d.write("twelve.arc", "12");
    const Expect cases[] = {
        {{"-l", "text"}, 8, "", TITLE + "File text.arc is not an archive file\n"},
        {{"-lq", "text"}, 8, "", ""},
        {{"-u", "empty"}, 8, "", TITLE + "File empty.arc is not an archive file\n"},
        {{"-l", "twelve"}, 8, "", TITLE + "File twelve.arc is not an archive file\n"},
        {{"-x", "old", "a.c"},
         8,
         "",
         TITLE + "File old.arc does not have the proper format\nUse -c option to convert to new format"},
        {{"-xq", "old", "a.c"}, 8, "", ""},
        {{"-c", "new"}, 8, "", TITLE + "new.arc already in new format\n"},
        {{"-cq", "new"}, 8, "", ""},
    };
    for (const auto& c : cases) check(d, c);
    EXPECT_EQ(d.read("old.arc"), "-ARCHIVE- a.c 3\r\nabc");
}

TEST(List, NamesInDirectoryOrderWhateverTheFill) {
    TempDir d;
    // The s suffix keeps all three fill bytes; as a plain C string the fill would end at its 0x00
    // after one space.
    std::string arc = make_archive({{"abcdefgh.xyz", "1", 0}, {"b.c", "22", 5}, {"Upper.C", "", 0}}, " \0 "s);
    d.write("lib.arc", arc);
    check(d, {{"-l", "lib"}, 0, "abcdefgh.xyz\nb.c\nUpper.C\n", TITLE + DONE});
    check(d, {{"-lq", "LIB"}, 0, "abcdefgh.xyz\nb.c\nUpper.C\n", ""});
    // Option letters match in either case, and with both u and l in the group the run lists and
    // leaves the archive alone.
    check(d, {{"-UL", "lib.arc"}, 0, "abcdefgh.xyz\nb.c\nUpper.C\n", TITLE + DONE});
    check(d, {{"-m", "lib"}, 0, "abcdefgh.xyz\nb.c\nUpper.C\n", TITLE + DONE});
    EXPECT_EQ(d.read("lib.arc"), arc);
}

TEST(List, ZeroMembersPrintsNothing) {
    TempDir d;
    d.write("e.arc", trailer(0));
    check(d, {{"-l", "e"}, 0, "", TITLE + DONE});
}

TEST(List, ReadOnlyArchiveListsWithLButNotWithM) {
    TempDir d;
    d.write("ro.arc", make_archive({{"a.c", "x", 0}}));
    // This replaces the whole mode, so no write bit is left. -l can still read the archive, but -m
    // fails on it and reports it as not found.
    std::filesystem::permissions(d / "ro.arc", std::filesystem::perms::owner_read);
    check(d, {{"-l", "ro"}, 0, "a.c\n", TITLE + DONE});
    check(d, {{"-m", "ro"}, 4, "", TITLE + "Library file ro.arc not found\n"});
}

TEST(List, AnArchiveInAnotherDirectoryFoundIgnoringCase) {
    TempDir d;
    d.write("Rel.2/Lib.ARC", make_archive({{"a.c", "x", 0}}));
    check(d, {{"-l", "rel.2\\lib.arc"}, 0, "a.c\n", TITLE + DONE});
    // A dot in the directory part keeps ".arc" from being added.
    check(d, {{"-l", "rel.2\\lib"}, 4, "", TITLE + "Library file rel.2\\lib not found\n"});
}

TEST(NamesFromStdin, AreReadToTheEndAndLimitedTo511) {
    TempDir d;
    d.write("lib.arc", make_archive({{"a.c", "x", 0}}));
    std::string lines511;
    for (int i = 0; i < 511; ++i) lines511 += "n" + std::to_string(i) + ".c\n";
    // None of the 511 names is in the archive, yet a.c is listed: -l reads the names and enforces
    // their limits but doesn't filter by them.
    check(d, {{"-lr", "lib"}, 0, "a.c\n", TITLE + DONE}, lines511);
    const std::string limit = "Error, the number of files exceed the maximum allowed : 512";
    check(d, {{"-lr", "lib"}, 4, "", TITLE + limit}, lines511 + "\n");  // a blank line is a name
    check(d, {{"-lrq", "lib"}, 4, "", ""}, lines511 + "last\n");
    check(d, {{"-lr", "lib"}, 4, "", TITLE + "\nError, a file name is longer than 255 characters\n"},
          std::string(256, 'x') + "\n");
    // 255 characters is the longest name accepted, and the last line needs no newline.
    check(d, {{"-lr", "lib"}, 0, "a.c\n", TITLE + DONE}, std::string(255, 'x'));
}

// The name list is built before the command runs, so that its limit ends the
// run with 4 even where the command itself would refuse the archive.
TEST(NamesFromStdin, TheLimitComesBeforeTheCommandsOwnRefusals) {
    TempDir d;
    const std::string arc = make_archive({{"a.c", "x", 0}});
    d.write("new.arc", arc);
    d.write("ro.arc", arc);
    std::filesystem::permissions(d / "ro.arc", std::filesystem::perms::owner_read);
    std::string lines512;
    for (int i = 0; i < 512; ++i) lines512 += "n" + std::to_string(i) + ".c\n";
    const std::string limit = "Error, the number of files exceed the maximum allowed : 512";
    // Exit code 4 shows which check came first: with an acceptable list, -c would refuse this
    // archive with 8 as already in the new format.
    check(d, {{"-cr", "new"}, 4, "", TITLE + limit}, lines512);
    check(d, {{"-tr", "ro"}, 4, "", TITLE + limit}, lines512);
    EXPECT_EQ(d.read("new.arc"), arc);
    EXPECT_EQ(d.read("ro.arc"), arc);
}

TEST(CommandLine, MoreThan511NamesOnTheCommandLineAreRefused) {
    TempDir d;
    d.write("lib.arc", make_archive({{"a.c", "x", 0}}));
    std::vector<std::string> args = {"-l", "lib"};
    // Repeated names count each time, so 512 copies of n.c are too many. Removing one leaves 511,
    // which pass; the option group and the archive name aren't counted.
    for (int i = 0; i < 512; ++i) args.push_back("n.c");
    check(d, {args, 4, "", TITLE + "Error, the number of files exceed the maximum allowed : 512"});
    args.pop_back();
    check(d, {args, 0, "a.c\n", TITLE + DONE});
}

TEST(CommandLine, AnUnopenableExistingArchiveIsNeverReplaced) {
    TempDir d;
    std::string arc = make_archive({{"a.c", "x", 0}});
    d.write("ro.arc", arc);
    // b.c exists, so the refusal can only come from the archive. With -n there would be no backup
    // to recover from if -u took the unopenable archive for a missing one and started afresh.
    d.write("b.c", "new");
    std::filesystem::permissions(d / "ro.arc", std::filesystem::perms::owner_read);
    check(d, {{"-un", "ro", "b.c"}, 8, "", TITLE + "\nUnable to open ro.arc\n"});
    EXPECT_EQ(d.read("ro.arc"), arc);
}

}  // namespace
