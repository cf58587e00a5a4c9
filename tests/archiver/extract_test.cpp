// quilbox -x end to end: finding members, writing them out, and every way a
// member can fail to come out (not there, memory, damage, the output file).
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
    // The archive is named without its extension and the names are given in reverse order: the run
    // must find lib.arc and still report in sorted order. The missing z.c costs a message but not
    // the exit code, which stays 0 because other members came out.
    RunResult r = quilbox(d, {"-x", "lib", "z.c", "b.c", "abcdefgh.txt", "a.c"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(show(r.out), show("\nExtracted: a.c\nExtracted: abcdefgh.txt\nExtracted: b.c"));
    EXPECT_EQ(show(r.err), show(TITLE + "\nFile z.c not found in lib.arc" + DONE));
    EXPECT_EQ(d.read("a.c"), "alpha\n");
    EXPECT_EQ(d.read("abcdefgh.txt"), "twelve");
    // The member is empty, so its file has to be created even though there are no bytes to write.
    EXPECT_TRUE(d.exists("b.c"));
    EXPECT_EQ(d.read("b.c"), "");
    EXPECT_EQ(d.read("lib.arc"), STORED);
}

TEST(Extract, NamesThatNeverMatchAMember) {
    TempDir d;
    d.write("lib.arc", STORED);
    d.write("empty.arc", trailer(0));
    // abcdefgh.txtx has 13 characters, one more than a record's name field holds. Cut to 12 it
    // would equal the stored abcdefgh.txt, so this case fails if the name is shortened before the
    // comparison.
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
        // With no member extracted the exit code is 8, and the DONE text is absent from the
        // expected output.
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

// The compressed stream of `text` as the update command stores it.
std::string compressed_block(const std::string& text, uint8_t* type) {
    // The member is packed by the program itself in a directory of its own, so the stream is a
    // real one. If the archive does not hold exactly one record, the result is empty and *type
    // keeps its earlier value.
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
    // 600 bytes take three units of 256 (768), hence type 3. Relabelled as type 1 below, the same
    // stream may expand to only 256 bytes and outgrows its allowance.
    ASSERT_EQ(type, 3);
    const std::string runs20000 = compressed_block(std::string(20000, 'a'), &type);
    // The 12-bit allowance is 8 times the stored size, so the stream must be shorter than 2500
    // bytes for its 20000 bytes of text to exceed it.
    ASSERT_LT(runs20000.size() * 8, 20000u);
    // The two texts differ only in the dashes. MEMORY belongs to the cases where size and type
    // alone rule the member out: 8192 x 8 is 65536, and 300 stored bytes exceed the 256 that type
    // 1 allows. CODEC belongs to the genuine streams that outgrow their allowance while expanding.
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

TEST(Extract, DamagedEntryIsReportedAndNothingIsWritten) {
    // One 19-byte record and the 6-byte trailer make an archive of 25 bytes with no member data.
    // The second case starts at 20 and would end at 30. In the third, 0xFFFFFFFE + 4 wraps to 2 in
    // 32 bits, so an end computed that way would seem to lie inside the archive.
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
    // A directory that already has the member's name makes creating the file fail, without
    // depending on file permissions.
    std::filesystem::create_directory(d / "abcdefgh.txt");
    RunResult r = quilbox(d, {"-x", "lib.arc", "abcdefgh.txt", "b.c"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(show(r.out), show("\nExtracted: b.c"));
    EXPECT_EQ(show(r.err), show(TITLE + "\nError: cannot create abcdefgh.txt" + DONE));

    // Alone, the failing member leaves nothing extracted, so the exit code turns from 0 to 8. With
    // -q the title goes but the error stays.
    r = quilbox(d, {"-xq", "lib.arc", "abcdefgh.txt"});
    EXPECT_EQ(r.exit_code, 8);
    EXPECT_EQ(show(r.err), show("\nError: cannot create abcdefgh.txt"));
}

TEST(Extract, FullDiskRemovesTheIncompleteFile) {
    TempDir d;
    d.write("lib.arc", make_archive({{"big.c", std::string(5000, 'x'), 0}, {"small.c", "tiny", 0}}));
    // 2000 lies between the 5000 bytes of big.c and the 4 of small.c, so the first write fails
    // partway and the second still fits.
    RunResult r = quilbox(d, {"-x", "lib.arc", "big.c", "small.c"}, "", 2000);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(show(r.out), show("\nExtracted: small.c"));
    EXPECT_EQ(show(r.err),
              show(TITLE + "\nError: cannot write big.c (the disk is full); the incomplete file was removed" + DONE));
    EXPECT_FALSE(d.exists("big.c"));
    EXPECT_EQ(d.read("small.c"), "tiny");
}

}  // namespace
