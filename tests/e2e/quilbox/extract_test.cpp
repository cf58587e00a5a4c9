// quilbox -x end to end: finding members, writing them out, and every way a
// member can fail to come out (not there, memory, damage, the output file),
// and where it must never be written (another folder, through a link, over
// a read-only file or the archive itself).
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "quilbox_run.h"

namespace {

using namespace tsup;

// Three stored members in name order; b.c is empty, the middle name fills
// its 12 bytes with no 0x00.
const std::string STORED = make_archive({
    {"a.c", "alpha\n", 0},
    {"abcdefgh.txt", "twelve", 0},
    {"b.c", "", 0},
});

TEST(Extract, StoredMembersComeOutByteForByteInSortedOrder) {
    TempDir d;
    d.write("lib.arc", STORED);
    d.write("a.c", "an older and longer a.c\n");  // replaced without asking
    RunResult r = quilbox(d, {"-x", "lib", "z.c", "b.c", "abcdefgh.txt", "a.c"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(show(r.out), show("\nExtracted: a.c\nExtracted: abcdefgh.txt\nExtracted: b.c"));
    EXPECT_EQ(show(r.err), show(TITLE + "\nFile z.c not found in lib.arc" + DONE));
    EXPECT_EQ(d.read("a.c"), "alpha\n");
    EXPECT_EQ(d.read("abcdefgh.txt"), "twelve");
    EXPECT_TRUE(d.exists("b.c"));
    EXPECT_EQ(d.read("b.c"), "");
    EXPECT_EQ(d.read("lib.arc"), STORED);
}

TEST(Extract, NamesThatNeverMatchAMember) {
    TempDir d;
    d.write("lib.arc", STORED);
    d.write("empty.arc", trailer(0));
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"-x", "lib.arc"}, TITLE},  // no names: nothing to do, no message
        {{"-x", "lib.arc", "src\\a.c"}, TITLE + "\nFile src\\a.c not found in lib.arc"},
        {{"-x", "lib.arc", "abcdefgh.txtx"}, TITLE + "\nFile abcdefgh.txtx not found in lib.arc"},
        {{"-x", "empty.arc", "a.c"}, TITLE + "\nFile a.c not found in empty.arc"},
        {{"-xq", "lib.arc", "z.c"}, ""},
    };
    for (const auto& c : cases) {
        RunResult r = quilbox(d, c.args);
        EXPECT_EQ(r.exit_code, 8) << c.args.back();
        EXPECT_EQ(r.out, "") << c.args.back();
        EXPECT_EQ(show(r.err), show(c.err)) << c.args.back();
    }
    EXPECT_EQ(d.files(), (std::vector<std::string>{"empty.arc", "lib.arc"}));
}

TEST(Extract, QuietPrintsNothingForFoundOrMissingNames) {
    TempDir d;
    d.write("lib.arc", STORED);
    RunResult r = quilbox(d, {"-xq", "lib.arc", "z.c", "a.c"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(d.read("a.c"), "alpha\n");
}

// The lines of a message text, sorted: names of equal file-name parts come
// in no defined order.
std::vector<std::string> sorted_lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t nl = text.find('\n', at);
        if (nl == std::string::npos) nl = text.size();
        if (nl > at) lines.push_back(text.substr(at, nl - at));
        at = nl + 1;
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

TEST(Extract, NamesThatAreNotPlainFileNamesAreRefusedAndNothingIsWritten) {
    // Member names a crafted archive (or an old one put through -c) may hold,
    // each of which would reach past the current folder or is no file name.
    const std::vector<std::string> crafted = {
        "../up.c",     // the parent folder
        "..\\up2.c",   // the same with a DOS separator
        "/tmp/qbx.c",  // an absolute path
        "\\qbroot.c",  // the root of the drive
        "d:other.c",   // another drive
        "in/deep.c",   // a folder below
        ".",
        "..",
        std::string("a\x01.c"),  // a control byte
        std::string("tab\t.c"),
        std::string("del\x7f.c"),
        "",  // an empty name (a blank line of the name list)
    };
    std::vector<FixtureMember> members = {{"ok.c", "fine\n", 0}};
    for (const auto& n : crafted) members.push_back({n, "payload " + n, 0});
    std::sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    std::string names;
    std::string expected_err;
    for (const auto& m : members) {
        names += m.name + "\n";
        if (m.name != "ok.c") expected_err += "\nError: " + m.name + " is not a plain file name; it was not extracted";
    }

    TempDir d;
    std::filesystem::create_directory(d / "run");
    std::filesystem::create_directory(d / "run" / "in");
    const std::string archive = make_archive(members);
    write_file(d / "run" / "lib.arc", archive);
    // The names as a listing gives them, the usual way to take out everything.
    RunOptions in;
    in.stdin_bytes = names;
    RunResult r = run(QUILBOX_EXE, {"-xqr", "lib.arc"}, d / "run", in);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(sorted_lines(r.err), sorted_lines(expected_err));
    EXPECT_EQ(read_file(d / "run" / "ok.c"), "fine\n");
    EXPECT_EQ(d.snapshot(), (std::map<std::string, std::string>{{"run/lib.arc", archive}, {"run/ok.c", "fine\n"}}));
    for (const char* outside : {"/tmp/qbx.c", "/qbroot.c"}) {
        EXPECT_FALSE(std::filesystem::exists(outside)) << outside;
        std::filesystem::remove(outside);
    }
}

// The names of DOS's devices are refused only by the DOS build (the DOS
// suite); here they are files like any other.
TEST(Extract, DeviceNamesOfDosAreOrdinaryFilesOnTheHost) {
    TempDir d;
    const std::string archive = make_archive({{"con", "c", 0}, {"nul.c", "n", 0}, {"prn", "p", 0}});
    d.write("lib.arc", archive);
    RunResult r = quilbox(d, {"-xq", "lib", "con", "nul.c", "prn"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(d.snapshot(), (std::map<std::string, std::string>{
                                {"lib.arc", archive}, {"con", "c"}, {"nul.c", "n"}, {"prn", "p"}}));
}

TEST(Extract, ALinkAtTheTargetIsReplacedNeverFollowed) {
    const struct {
        const char* link;    // what is planted in the folder
        const char* member;  // the member extracted
    } cases[] = {
        {"m1.c", "m1.c"}, {"M1.C", "m1.c"},  // matches only when case is ignored
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        TempDir d;
        std::filesystem::create_directory(d / "run");
        d.write("victim.c", "not to be touched\n");
        std::filesystem::create_symlink("../victim.c", d / "run" / c.link);
        write_file(d / "run" / "lib.arc", make_archive({{c.member, "member bytes\n", 0}}));
        RunResult r = run(QUILBOX_EXE, {"-xq", "lib.arc", c.member}, d / "run");
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(d.read("victim.c"), "not to be touched\n");
        EXPECT_FALSE(std::filesystem::is_symlink(d / "run" / c.link));
        EXPECT_EQ(read_file(d / "run" / c.link), "member bytes\n");
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(d / "run"), {}), 2);  // no temporary file left
    }
}

TEST(Extract, AReadOnlyFileIsRefusedUntouched) {
    // Even to root, which the system would let write it.
    TempDir d;
    d.write("lib.arc", STORED);
    d.write("a.c", "keep me\n");
    chmod((d / "a.c").c_str(), 0444);
    RunResult r = quilbox(d, {"-x", "lib.arc", "a.c", "b.c"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(show(r.out), show("\nExtracted: b.c"));
    EXPECT_EQ(show(r.err), show(TITLE + "\nError: cannot create a.c" + DONE));
    EXPECT_EQ(d.read("a.c"), "keep me\n");
    EXPECT_EQ(d.files(), (std::vector<std::string>{"a.c", "b.c", "lib.arc"}));
}

TEST(Extract, TheArchiveBeingReadIsNeverWrittenOver) {
    // The archive holds a member of its own name (an update run on "*"
    // stored one in the past).
    const std::string archive = make_archive({{"lib.arc", "an old copy", 0}, {"twin.c", "another", 0}});
    const struct {
        const char* on_disk;   // the archive's name in the folder
        const char* argument;  // how the command line names it
        const char* member;
    } cases[] = {
        {"lib.arc", "lib.arc", "lib.arc"},
        {"lib.arc", "./lib.arc", "lib.arc"},
        {"LIB.ARC", "lib", "lib.arc"},     // the member matches when case is ignored
        {"lib.arc", "lib.arc", "twin.c"},  // twin.c is a second name of the archive
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.argument) + " " + c.member);
        TempDir d;
        d.write(c.on_disk, archive);
        std::filesystem::create_hard_link(d / c.on_disk, d / "twin.c");
        RunResult r = quilbox(d, {"-xq", c.argument, c.member});
        EXPECT_EQ(r.exit_code, 8);
        EXPECT_EQ(show(r.err),
                  show(std::string("\nError: ") + c.member + " is the archive being read; it was not extracted"));
        EXPECT_EQ(d.read(c.on_disk), archive);
        EXPECT_EQ(d.files(), (std::vector<std::string>{c.on_disk, "twin.c"}));
    }
}

// The compressed stream of `text` as the update command stores it.
std::string compressed_block(const std::string& text, uint8_t* type) {
    TempDir d;
    d.write("m.c", text);
    RunResult r = quilbox(d, {"-uq", "c.arc", "m.c"});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    std::string a = d.read("c.arc");
    std::vector<Record> recs = records_of(a);
    if (recs.size() != 1) return "";
    *type = recs[0].type;
    return block_of(a, recs[0]);
}

TEST(Extract, CompressedMembersThatCannotBeExpandedAreSkipped) {
    uint8_t type = 0;
    const std::string runs600 = compressed_block(std::string(600, 'a'), &type);
    ASSERT_EQ(type, 3);
    const std::string runs20000 = compressed_block(std::string(20000, 'a'), &type);
    ASSERT_LT(runs20000.size() * 8, 20000u);
    const std::string MEMORY = "\n--- Error: insufficient memory";
    const std::string CODEC = "\nError: insufficient memory";
    const struct {
        const char* what;
        std::string block;
        uint8_t type;
        std::string out;
    } cases[] = {
        {"12-bit member of 8,192 bytes: allowance over 64 KB", std::string(8192, '\0'), 255, MEMORY},
        {"type smaller than size / 256", std::string(300, '\0'), 1, MEMORY},
        {"expands past type x 256", runs600, 1, CODEC},
        {"12-bit member expanding past 8 x size", runs20000, 255, CODEC},
    };
    for (const auto& c : cases) {
        TempDir d;
        d.write("lib.arc", make_archive({{"m.c", c.block, c.type}}));
        // The memory messages stay with -q.
        RunResult r = quilbox(d, {"-xq", "lib.arc", "m.c"});
        EXPECT_EQ(r.exit_code, 8) << c.what;
        EXPECT_EQ(show(r.out), show(c.out)) << c.what;
        EXPECT_EQ(r.err, "") << c.what;
        EXPECT_FALSE(d.exists("m.c")) << c.what;
    }
}

TEST(Extract, AStreamShorterThanItsTypeSaysIsDamaged) {
    // type t promises more than (t - 1) x 256 bytes: a writer stores the
    // length divided by 256, rounded up.
    uint8_t type512 = 0;
    const std::string block512 = compressed_block(std::string(512, 'q'), &type512);
    ASSERT_EQ(type512, 2);
    uint8_t type513 = 0;
    const std::string block513 = compressed_block(std::string(513, 'q'), &type513);
    ASSERT_EQ(type513, 3);
    uint8_t type9704 = 0;
    const std::string block9704 = compressed_block(std::string(9704, 'z'), &type9704);
    const struct {
        const char* what;
        std::string block;
        uint8_t type;
        bool damaged;
    } cases[] = {
        {"512 bytes as the writer typed them", block512, 2, false},
        {"512 bytes typed as 513 to 768", block512, 3, true},
        {"513 bytes typed as 513 to 768", block513, 3, false},
        {"9,704 bytes typed as 19,969 to 20,224", block9704, 79, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir d;
        d.write("lib.arc", make_archive({{"m.c", c.block, c.type}, {"n.c", "next\n", 0}}));
        RunResult r = quilbox(d, {"-x", "lib.arc", "m.c"});
        if (c.damaged) {
            EXPECT_EQ(r.exit_code, 8);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(show(r.err), show(TITLE + "\nError: the data of m.c is damaged; it was not extracted"));
            EXPECT_EQ(d.files(), (std::vector<std::string>{"lib.arc"}));
        } else {
            EXPECT_EQ(r.exit_code, 0) << r.err;
            EXPECT_EQ(r.out, "\nExtracted: m.c");
            EXPECT_TRUE(d.exists("m.c"));
        }
    }
}

TEST(Extract, DamagedEntryIsReportedAndNothingIsWritten) {
    const uint32_t trailer_end = 19 + 6;
    const struct {
        const char* what;
        std::string archive;
    } cases[] = {
        {"block starts past the end", dir_record("m.c", 1, 1000, 0) + trailer(1)},
        {"block runs past the end", dir_record("m.c", 10, trailer_end - 5, 0) + trailer(1)},
        {"offset near 4 GB", "abcd" + dir_record("m.c", 4, 0xFFFFFFFE, 0) + trailer(1)},
    };
    for (const auto& c : cases) {
        TempDir d;
        d.write("lib.arc", c.archive);
        RunResult r = quilbox(d, {"-x", "lib.arc", "m.c"});
        EXPECT_EQ(r.exit_code, 8) << c.what;
        EXPECT_EQ(r.out, "") << c.what;
        EXPECT_EQ(show(r.err), show(TITLE + "\nError: the entry of m.c is damaged; it was not extracted")) << c.what;
        EXPECT_FALSE(d.exists("m.c")) << c.what;
    }
}

TEST(Extract, OutputFileThatCannotBeCreatedDoesNotStopTheOthers) {
    TempDir d;
    d.write("lib.arc", STORED);
    std::filesystem::create_directory(d / "abcdefgh.txt");
    RunResult r = quilbox(d, {"-x", "lib.arc", "abcdefgh.txt", "b.c"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(show(r.out), show("\nExtracted: b.c"));
    EXPECT_EQ(show(r.err), show(TITLE + "\nError: cannot create abcdefgh.txt" + DONE));

    r = quilbox(d, {"-xq", "lib.arc", "abcdefgh.txt"});
    EXPECT_EQ(r.exit_code, 8);
    EXPECT_EQ(show(r.err), show("\nError: cannot create abcdefgh.txt"));
}

}  // namespace
