// quilbox -t, end to end: adds at the end of the member data, replacements
// relocated or overwritten in place, the directory written back, the ".bak"
// copy, and names whose file cannot be stored leaving the archive consistent.
// Most cases store uncompressed (-o), so that every byte of the result is
// known; compressed members are checked by decompressing them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quilbox_run.h"
#include "unpack.h"

namespace {

using tsup::dir_record;
using tsup::DONE;
using tsup::FixtureMember;
using tsup::TempDir;
using tsup::TITLE;

using tsup::BEFORE;
using tsup::DATA;
using tsup::REC_A;
using tsup::REC_B;
using tsup::REC_C;

// Builds an expected archive: member data first, then the records in the order given, then a
// trailer with their count. Only that count is worked out here, so a caller must pass the records
// already in name order and with offsets that fit data. Three records give trailer(3).
std::string archive_of(const std::string& data, const std::vector<std::string>& records) {
    std::string out = data;
    for (const auto& r : records) out += r;
    return out + tsup::trailer(static_cast<uint16_t>(records.size()));
}

TEST(QuickUpdate, ChangesTheArchiveInPlace) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;
        std::vector<std::string> names;
        std::string expected;
        std::string out;
    };
    // In the first case b.c's 12 bytes are taken out, so c.c moves from 18 to 6 and the new b.c
    // starts at 6 + 3 = 9. In the case with three names c.c closes up to 0, and the new data
    // follows at 3, 5 and 8. Some literals are split after a hex escape because the escape would
    // otherwise swallow the next letters: \x1a followed by bb would be read as one number.
    const Case cases[] = {
        {"a member in the middle moves to the end, the data after it moves down",
         {{"b.c", "BRAVO!"}},
         {"b.c"},
         archive_of("alpha\n\x01\x02\x03"
                    "BRAVO!",
                    {REC_A, dir_record("b.c", 6, 9, 0), dir_record("c.c", 3, 6, 3)}),
         "\nUpdating file b.c"},
        {"the member whose data is last lands at its old offset",
         {{"c.c", "cc"}},
         {"c.c"},
         archive_of("alpha\nbravo bravo\ncc", {REC_A, REC_B, dir_record("c.c", 2, 18, 0)}),
         "\nUpdating file c.c"},
        {"a stored member of the same length is overwritten where it lies",
         {{"b.c", "BRAVO BRAVO\n"}},
         {"b.c"},
         archive_of("alpha\nBRAVO BRAVO\n\x01\x02\x03", {REC_A, REC_B, REC_C}),
         "\nUpdating file b.c"},
        {"a compressed member of the same length is relocated",
         {{"c.c", "xyz"}},
         {"c.c"},
         archive_of("alpha\nbravo bravo\nxyz", {REC_A, REC_B, dir_record("c.c", 3, 18, 0)}),
         "\nUpdating file c.c"},
        {"new names go at the end of the data, their records in name order; 0x1A is kept",
         {{"0.c", "zero\x1a"}, {"sub/bb.c", "bb"}},
         {"sub\\bb.c", "0.c"},
         archive_of(DATA + "zero\x1a"
                           "bb",
                    {dir_record("0.c", 5, 21, 0), REC_A, REC_B, dir_record("bb.c", 2, 26, 0), REC_C}),
         "\nAdding file 0.c\nAdding file sub\\bb.c"},
        {"two relocations and an add: the kept data closes up, the new data follows in list order",
         {{"a.c", "A1"}, {"b.c", "B22"}, {"n.c", "nn"}},
         {"n.c", "b.c", "a.c"},
         archive_of("\x01\x02\x03"
                    "A1"
                    "B22"
                    "nn",
                    {dir_record("a.c", 2, 3, 0), dir_record("b.c", 3, 5, 0), dir_record("c.c", 3, 0, 3),
                     dir_record("n.c", 2, 8, 0)}),
         "\nUpdating file a.c\nUpdating file b.c\nAdding file n.c"},
        {"the largest file a buffer holds is stored uncompressed",
         {{"b.c", std::string(65520, 'B')}},
         {"b.c"},
         archive_of("alpha\n\x01\x02\x03" + std::string(65520, 'B'),
                    {REC_A, dir_record("b.c", 65520, 9, 0), dir_record("c.c", 3, 6, 3)}),
         "\nUpdating file b.c"},
        {"an empty file becomes a member of size 0",
         {{"e.c", ""}},
         {"e.c"},
         archive_of(DATA, {REC_A, REC_B, REC_C, dir_record("e.c", 0, 21, 0)}),
         "\nAdding file e.c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir d;
        d.write("lib.arc", BEFORE);
        for (const auto& f : c.files) d.write(f.first, f.second);
        // The archive is named without its extension, yet lib.arc is the file that must change.
        // The names follow in the order of the case, which need not be sorted, since the run sorts
        // them itself.
        std::vector<std::string> args = {"-to", "lib"};
        args.insert(args.end(), c.names.begin(), c.names.end());
        tsup::RunResult r = tsup::quilbox(d, args);
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, TITLE + DONE);
        EXPECT_EQ(tsup::show(d.read("lib.arc")), tsup::show(c.expected));
        // The backup must hold the bytes from before the run, so it has to be taken before the
        // first write to the archive.
        EXPECT_EQ(d.read("lib.bak"), BEFORE);
    }
}

// Directory parts are dropped from member names, so w\a.c and v\a.c compete for one record. The
// second is handled as an update of a member added moments before in the same run.
TEST(QuickUpdate, NewArchiveTakesEveryNameInListOrderWithoutBackup) {
    TempDir d;
    d.write("x.c", "xx");
    d.write("w/a.c", "from w");
    d.write("v/a.c", "from v, longer");
    // v\a.c and w\a.c have the same member name: whichever comes second in
    // the sorted list replaces the first (their order is left open).
    tsup::RunResult r = tsup::quilbox(d, {"-to", "new", "x.c", "w\\a.c", "v\\a.c"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // Either order of the two a.c files is accepted, but x.c must come last in both. Whichever
    // order the output shows decides what data is expected below.
    bool v_second = r.out == "\nAdding file w\\a.c\nUpdating file v\\a.c\nAdding file x.c";
    if (!v_second) {
        EXPECT_EQ(r.out, "\nAdding file v\\a.c\nUpdating file w\\a.c\nAdding file x.c");
    }
    const std::string a_data = v_second ? "from v, longer" : "from w";
    const uint16_t a_size = static_cast<uint16_t>(a_data.size());
    // The replaced a.c leaves no bytes behind: the surviving one starts at 0 and x.c follows
    // directly, at 14 when "from v, longer" won and at 6 when "from w" did.
    EXPECT_EQ(
        tsup::show(d.read("new.arc")),
        tsup::show(archive_of(a_data + "xx", {dir_record("a.c", a_size, 0, 0), dir_record("x.c", 2, a_size, 0)})));
    // With no earlier archive there is nothing to back up, so no new.bak may appear even though -n
    // was not given.
    EXPECT_EQ(d.files(), (std::vector<std::string>{"new.arc", "x.c"}));
}

// Every case here ends with exit code 8 and the old directory intact. A member must keep its
// record and data until its replacement is known to be storable; dropping it earlier would lose
// b.c in these cases.
TEST(QuickUpdate, NamesThatCannotBeStoredLeaveTheirMembersAsTheyWere) {
    struct Case {
        const char* what;
        std::string option;
        std::vector<std::pair<std::string, std::string>> files;
        std::vector<std::string> names;
        std::string out;
        std::string err;  // after the title
    };
    // The sizes sit on the limits. With -t, 43,688 bytes ask for ((43688 + 4) / 2) x 3 = 65,538,
    // which wraps to 2 in 16 bits. With -to, 65,520 bytes still fit a buffer, 65,521 do not, and
    // 65,536 no longer fit a 16-bit size, which is refused before the "Updating file" line is
    // printed. An empty file fails only when compression is asked for; -to stores it.
    const Case cases[] = {
        {"missing files", "-to", {}, {"b.c", "q.c"}, "", "\nFile b.c is not found\n\nFile q.c is not found\n"},
        {"missing files, quiet", "-toq", {}, {"b.c"}, "", ""},
        {"an empty file cannot be compressed",
         "-t",
         {{"b.c", ""}, {"n.c", ""}},
         {"b.c", "n.c"},
         "\nUpdating file b.c --- Error: insufficient memory :3\nAdding file n.c --- Error: insufficient memory :3",
         ""},
        {"quiet keeps the memory lines", "-tq", {{"b.c", ""}}, {"b.c"}, " --- Error: insufficient memory :3", ""},
        {"too long to compress",
         "-t",
         {{"b.c", std::string(43688, 'b')}},
         {"b.c"},
         "\nUpdating file b.c\n--- Error: insufficient memory :2",
         ""},
        {"too long for a member",
         "-to",
         {{"b.c", std::string(65536, 'b')}},
         {"b.c"},
         "\n--- Error: b.c is 65,536 bytes or more and was not stored",
         ""},
        {"too long for a buffer",
         "-to",
         {{"b.c", std::string(65521, 'b')}},
         {"b.c"},
         "\nUpdating file b.c\n--- Error: insufficient memory :1",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir d;
        // The two spaces after the trailer are fill bytes. They show whether the directory was
        // written back: a run that left the file alone would keep them.
        d.write("lib.arc", BEFORE + "  ");
        for (const auto& f : c.files) d.write(f.first, f.second);
        std::vector<std::string> args = {c.option, "lib.arc"};
        args.insert(args.end(), c.names.begin(), c.names.end());
        tsup::RunResult r = tsup::quilbox(d, args);
        EXPECT_EQ(r.exit_code, 8);
        EXPECT_EQ(r.out, c.out);
        // The title goes only when the option holds a q. The line that reports success is absent
        // in both cases, because the run failed.
        EXPECT_EQ(r.err, (c.option.find('q') == std::string::npos ? TITLE : "") + c.err);
        // The directory is written back as it was; the fill bytes go.
        EXPECT_EQ(tsup::show(d.read("lib.arc")), tsup::show(BEFORE));
        // The backup is a copy of the whole file, so it still has the fill bytes that the archive
        // itself loses.
        EXPECT_EQ(d.read("lib.bak"), BEFORE + "  ");
    }
}

// A file that is found but cannot be read differs from a missing one: its "Updating file" line is
// already out, the run goes on to c.c, and the exit code stays 0. The old b.c must survive, so
// c.c's new data still lands at 18.
TEST(QuickUpdate, AnUnreadableFileLeavesTheMemberAndTheOthersGoOn) {
    TempDir d;
    d.write("lib.arc", BEFORE);
    std::filesystem::create_directory(d / "b.c");  // exists, but cannot be read as a file
    d.write("c.c", "CC");
    tsup::RunResult r = tsup::quilbox(d, {"-ton", "lib.arc", "b.c", "c.c"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "\nUpdating file b.c\nUpdating file c.c");
    EXPECT_EQ(tsup::show(d.read("lib.arc")),
              tsup::show(archive_of("alpha\nbravo bravo\nCC", {REC_A, REC_B, dir_record("c.c", 2, 18, 0)})));
    EXPECT_FALSE(d.exists("lib.bak"));
}

// A table of 3,448 records takes 3448 x 19 = 65,512 bytes; one more record would make 65,531, past
// the 65,520 bytes of the largest buffer. Replacing m10000 needs no new record and succeeds, while
// adding zz does not fit and ends the run.
TEST(QuickUpdate, FullTableEndsTheRunWithTheDirectorySaved) {
    TempDir d;
    std::vector<FixtureMember> members;
    // Counting from 10000 gives every name the same length, so name order is number order and
    // m10000 is the first record. The members are empty, so the archive starts with no member
    // data.
    for (int i = 0; i < 3448; ++i) members.push_back({"m" + std::to_string(10000 + i), ""});
    d.write("lib.arc", tsup::make_archive(members));
    d.write("m10000", "new data");
    d.write("zz", "never stored");
    tsup::RunResult r = tsup::quilbox(d, {"-ton", "lib.arc", "m10000", "zz"});
    EXPECT_EQ(r.exit_code, 8);
    EXPECT_EQ(r.out, "\nUpdating file m10000");
    EXPECT_EQ(r.err, TITLE + "\nNot enough memory to add zz, use the slow update\n");
    std::string after = d.read("lib.arc");
    // The replacement made before the table ran full must be saved: 8 bytes of data, the directory
    // right behind them with m10000 first, then the other records and the 6 bytes of the trailer.
    // Stopping without writing the directory would leave m10000's new data without a record.
    EXPECT_EQ(after.substr(0, 8), "new data");
    EXPECT_EQ(after.substr(8, 19), dir_record("m10000", 8, 0, 0));
    EXPECT_EQ(after.size(), 8u + 3448u * 19u + 6u);
}

// The directory none does not exist, so the archive cannot be made. This is found before any file
// is announced, hence the empty output, and -q silences even this message although the exit code
// is still 8.
TEST(QuickUpdate, NewArchiveThatCannotBeCreated) {
    TempDir d;
    d.write("a.c", "a");
    tsup::RunResult r = tsup::quilbox(d, {"-t", "none\\lib", "a.c"});
    EXPECT_EQ(r.exit_code, 8);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, TITLE + "\nUnable to open none\\lib.arc\n");
    r = tsup::quilbox(d, {"-tq", "none\\lib", "a.c"});
    EXPECT_EQ(r.exit_code, 8);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(d.files(), (std::vector<std::string>{"a.c"}));
}

// One record more than the largest table that can be read. The directory is read before the backup
// is made, so a refusal here leaves neither a changed archive nor a lib.bak, though -n was not
// given.
TEST(QuickUpdate, DirectoryTooLargeForMemoryLeavesTheArchiveUntouched) {
    TempDir d;
    std::vector<FixtureMember> members;
    for (int i = 0; i < 3449; ++i) members.push_back({"m" + std::to_string(10000 + i), ""});
    const std::string file = tsup::make_archive(members);
    d.write("lib.arc", file);
    d.write("a.c", "a");
    tsup::RunResult r = tsup::quilbox(d, {"-t", "lib.arc", "a.c"});
    EXPECT_EQ(r.exit_code, 8);
    EXPECT_EQ(r.err, TITLE + "\nNot enough memory to read archive directory, use the slow update\n");
    EXPECT_EQ(d.read("lib.arc"), file);
    EXPECT_EQ(d.files(), (std::vector<std::string>{"a.c", "lib.arc"}));
}

// A command interpreter takes & as the end of a command, so a copy made through one with the name
// unquoted would never reach a&b.bak.
TEST(QuickUpdate, BackupCopyIsMadeForPathsTheInterpreterWouldMisread) {
    TempDir d;
    d.write("a&b.arc", BEFORE);
    d.write("x.c", "x");
    tsup::RunResult r = tsup::quilbox(d, {"-toq", "a&b.arc", "x.c"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(d.read("a&b.bak"), BEFORE);
    // An archive named like its backup is not copied onto itself.
    d.write("lib.bak", BEFORE);
    r = tsup::quilbox(d, {"-toq", "lib.bak", "x.c"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(d.read("lib.bak"), archive_of(DATA + "x", {REC_A, REC_B, REC_C, dir_record("x.c", 1, 21, 0)}));
}

// A backup name that leads to the archive itself is removed before the copy
// is made: the copy would otherwise empty the archive.
TEST(QuickUpdate, ABackupNameThatIsTheArchiveIsReplacedNotCopiedOnto) {
    for (bool hard : {true, false}) {
        SCOPED_TRACE(hard ? "a second name of the archive" : "a symbolic link to the archive");
        TempDir d;
        d.write("lib.arc", BEFORE);
        d.write("x.c", "x");
        if (hard) {
            // A hard link shares the archive's data, so if it stayed in place the update of
            // lib.arc would show up in the backup as well.
            std::filesystem::create_hard_link(d / "lib.arc", d / "lib.bak");
        } else {
            // The target is relative to the directory of the link, so it leads to the lib.arc
            // beside it.
            std::filesystem::create_symlink("lib.arc", d / "lib.bak");
        }
        tsup::RunResult r = tsup::quilbox(d, {"-toq", "lib.arc", "x.c"});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(d.read("lib.arc"), archive_of(DATA + "x", {REC_A, REC_B, REC_C, dir_record("x.c", 1, 21, 0)}));
        // Each check serves one of the two cases: this one proves the symbolic link is gone, the
        // next that the archive has lost its second name. The last then shows that lib.bak is a
        // file of its own with the old bytes.
        EXPECT_FALSE(std::filesystem::is_symlink(d / "lib.bak"));
        EXPECT_EQ(std::filesystem::hard_link_count(d / "lib.arc"), 1u);
        EXPECT_EQ(d.read("lib.bak"), BEFORE);
    }
}

// A lost backup is only a warning: it is shown even under -q, the exit code stays 0 and x.c is
// stored at offset 21 as usual.
TEST(QuickUpdate, AFailedBackupCopyIsReportedAndTheUpdateGoesOn) {
    TempDir d;
    d.write("lib.arc", BEFORE);
    d.write("x.c", "x");
    std::filesystem::create_directory(d / "lib.bak");  // the copy cannot be made
    tsup::RunResult r = tsup::quilbox(d, {"-toq", "lib.arc", "x.c"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "\nWarning: the backup copy lib.bak could not be made\n");
    EXPECT_EQ(d.read("lib.arc"), archive_of(DATA + "x", {REC_A, REC_B, REC_C, dir_record("x.c", 1, 21, 0)}));
}

// A backup that may not be written (no write permission: DOS's read-only,
// refused even to root) is refused before anything of it is cut.
TEST(QuickUpdate, AReadOnlyBackupIsLeftWholeAndReported) {
    TempDir d;
    d.write("lib.arc", BEFORE);
    d.write("x.c", "x");
    d.write("lib.bak", "an older backup");
    // Without a further argument, permissions() replaces the whole mode, so no write bit is left
    // for anybody.
    std::filesystem::permissions(d / "lib.bak",
                                 std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
    tsup::RunResult r = tsup::quilbox(d, {"-toq", "lib.arc", "x.c"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "\nWarning: the backup copy lib.bak could not be made\n");
    EXPECT_EQ(d.read("lib.bak"), "an older backup");
    EXPECT_EQ(d.read("lib.arc"), archive_of(DATA + "x", {REC_A, REC_B, REC_C, dir_record("x.c", 1, 21, 0)}));
}

}  // namespace

namespace {

// Only seven different lines repeat, each 28 bytes long, so the text shrinks well. A hundred of
// them make 2,800 bytes.
std::string source_text(size_t lines) {
    std::string s;
    for (size_t i = 0; i < lines; ++i) s += "    static int count_" + std::to_string(i % 7) + " = 0;\n";
    return s;
}

// Compression is decided member by member. The type of a compressed member is its original length
// in blocks of 256 bytes, rounded up: t.c has 2,801 bytes with its final 0x1A, so its type is 11.
// Type 0 marks data stored as it is.
TEST(QuickUpdate, CompressesWhenThatPays) {
    TempDir d;
    d.write("lib.arc", BEFORE);
    const std::string text = source_text(100) + "\x1a";  // the final 0x1A is kept
    d.write("t.c", text);
    // The same two arguments must give the same bytes again, since the check below calls noise()
    // anew instead of keeping a copy.
    d.write("b.c", tsup::noise(300, 12345));
    tsup::RunResult r = tsup::quilbox(d, {"-tq", "lib.arc", "t.c", "b.c"});
    EXPECT_EQ(r.exit_code, 0) << r.out;
    const std::string after = d.read("lib.arc");
    std::vector<tsup::Unpacked> m = tsup::unpack(after);
    ASSERT_EQ(m.size(), 4u);
    EXPECT_EQ(m[1].name, "b.c");
    EXPECT_EQ(m[1].type, 0) << "noise does not shrink: stored as it is";
    EXPECT_EQ(m[1].data, tsup::noise(300, 12345));
    EXPECT_EQ(m[3].name, "t.c");
    EXPECT_EQ(m[3].type, (text.size() + 255) / 256);
    EXPECT_LT(m[3].size, text.size());
    EXPECT_TRUE(m[3].expanded);
    EXPECT_EQ(m[3].data, text);
    // Replacing b.c moves c.c's block, so its place is taken from the record read back, not from
    // the old offset 18.
    EXPECT_EQ(after.substr(m[2].offset, m[2].size), "\x01\x02\x03") << "c.c's block is kept as it was";
}

}  // namespace

namespace {

// Only a.c is named, but the damage is in b.c, so the records of the whole archive are checked
// before anything is announced, backed up or written.
TEST(QuickUpdate, DamagedArchiveIsLeftAsItWas) {
    TempDir d;
    // b.c claims 50 bytes at offset 3, past the end of the member data.
    const std::string file =
        std::string("aaa") + dir_record("a.c", 3, 0, 0) + dir_record("b.c", 50, 3, 0) + tsup::trailer(2);
    d.write("lib.arc", file);
    d.write("a.c", "new");
    tsup::RunResult r = tsup::quilbox(d, {"-t", "lib.arc", "a.c"});
    EXPECT_EQ(r.exit_code, 8);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, TITLE + "\nError: a member lies outside the archive; lib.arc was left as it was\n");
    EXPECT_EQ(d.read("lib.arc"), file);
    EXPECT_EQ(d.files(), (std::vector<std::string>{"a.c", "lib.arc"}));
}

}  // namespace

namespace {

// Taking out a.c's bytes 0 to 3 would also take b.c's bytes 1 and 2. Unlike a member outside the
// archive, this is found only when a.c's turn comes, after its "Updating file" line.
TEST(QuickUpdate, MemberWhoseDataIsSharedIsNotReplaced) {
    TempDir d;
    // b.c's two bytes lie inside a.c's four: only a damaged archive is so.
    const std::string file = "aaaa" + dir_record("a.c", 4, 0, 0) + dir_record("b.c", 2, 1, 0) + tsup::trailer(2);
    d.write("lib.arc", file);
    d.write("a.c", "new");
    tsup::RunResult r = tsup::quilbox(d, {"-tn", "lib.arc", "a.c"});
    EXPECT_EQ(r.exit_code, 8);
    EXPECT_EQ(r.out, "\nUpdating file a.c\n--- Error: the data of a.c is shared with another member; not replaced");
    EXPECT_EQ(d.read("lib.arc"), file);
}

}  // namespace

namespace {

// A record of size 0 owns no bytes, so its offset 2 inside a.c's data does not count as sharing.
// When the four bytes go, it must be set to their start, 0; taking the full 4 from its offset
// would pass below zero.
TEST(QuickUpdate, EmptyRecordInsideReplacedDataLandsWhereTheDataWas) {
    TempDir d;
    d.write("lib.arc", "aaaa" + dir_record("a.c", 4, 0, 0) + dir_record("e.c", 0, 2, 0) + tsup::trailer(2));
    d.write("a.c", "xyz");
    tsup::RunResult r = tsup::quilbox(d, {"-tonq", "lib.arc", "a.c"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(tsup::show(d.read("lib.arc")),
              tsup::show(archive_of("xyz", {dir_record("a.c", 3, 0, 0), dir_record("e.c", 0, 0, 0)})));
}

}  // namespace
