// quilbox -u end to end: files of every size class in and out again, the
// merge with an existing archive, the refusals, and an archive that is left
// byte for byte as it was whenever nothing could be stored.
#include <filesystem>
#include <string>

#include "quilbox_run.h"

namespace {

using namespace tsup;

// Source-like text: words from a small vocabulary, so that it compresses.
std::string text(size_t n, unsigned seed = 1) {
    // The modulus in the loop below equals the length of this table, 16 words, so adding or
    // dropping a word means changing that 16 as well.
    static const char* words[] = {"int ", "return ", "x",   "(",    ");\n", "static ", "const ", "char* ",
                                  "if ",  "{\n",     "}\n", "name", "_",    "count ",  "= ",     "0;\n"};
    std::string s;
    unsigned v = seed;
    while (s.size() < n) {
        // Unsigned arithmetic wraps, so a given seed yields the same text in every run, and a
        // shorter text is a prefix of a longer one. The index is taken from bit 16 up because the
        // low bits of such a generator repeat after very few steps.
        v = v * 1103515245u + 12345u;
        s += words[(v >> 16) % 16];
    }
    // The last word may run past n, and the cases depend on exact byte counts.
    s.resize(n);
    return s;
}

// Walks subdirectories too, since the archive, and with it the scratch files, may lie below the
// test's top directory.
std::vector<std::string> scratch_files_in(const TempDir& d) {
    std::vector<std::string> found;
    for (const auto& e : std::filesystem::recursive_directory_iterator(d.path())) {
        std::string n = e.path().filename().string();
        if (n == "quilbox.$$$" || n == "__quilbo.__x") found.push_back(e.path().string());
    }
    return found;
}

TEST(Update, EverySizeClassComesBackByteForByte) {
    enum Form { stored, compressed };
    // The sizes sit at the edges of what can be stored: 43687 bytes still compress under -u, and
    // 65520 still go in as they are under -uo. The next test takes 43688 under -u and 65521 under
    // -uo and expects refusals. The 300 bytes of noise do not shrink, so they end up stored
    // although -u permits compression.
    const struct {
        const char* name;
        std::string bytes;
        const char* option;
        Form form;
        std::string comes_back;  // when it differs from bytes
    } cases[] = {
        {"one.c", "a", "-u", stored, ""},  // the stream would be longer than the byte
        {"b255.c", text(255), "-u", compressed, ""},
        {"b256.c", text(256), "-u", compressed, ""},
        {"b257.c", text(257), "-u", compressed, ""},
        {"b43687.c", text(43687), "-u", compressed, ""},
        {"noise.bin", noise(300), "-u", stored, ""},
        {"eof.txt", "line\r\n\x1a", "-u", stored, "line\r\n"},
        {"empty.c", "", "-uo", stored, ""},
        {"b43688.c", text(43688), "-uo", stored, ""},
        {"b65520.c", noise(65520), "-uo", stored, ""},
    };
    for (const auto& c : cases) {
        TempDir d;
        d.write(c.name, c.bytes);
        RunResult r = quilbox(d, {c.option, "lib", c.name});
        ASSERT_EQ(r.exit_code, 0) << c.name << r.out << r.err;
        EXPECT_EQ(r.out, std::string("\nAdding file ") + c.name) << c.name;
        EXPECT_EQ(r.err, TITLE + DONE) << c.name;
        // An empty comes_back means the bytes return unchanged, which also holds for empty.c,
        // where both are empty. For eof.txt, 7 bytes go in and 6 come back, because the final 0x1A
        // is dropped.
        std::string want = c.comes_back.empty() ? c.bytes : c.comes_back;
        std::vector<Record> recs = records_of(d.read("lib.arc"));
        ASSERT_EQ(recs.size(), 1u) << c.name;
        EXPECT_EQ(recs[0].name, c.name);
        EXPECT_EQ(recs[0].offset, 0u) << c.name;
        if (c.form == stored) {
            EXPECT_EQ(recs[0].type, 0) << c.name;
            EXPECT_EQ(recs[0].size, want.size()) << c.name;
        } else {
            // For a compressed member the type is the expanded length in units of 256 bytes,
            // rounded up: 255 and 256 bytes give 1, 257 gives 2, and 43687 gives 171.
            EXPECT_EQ(recs[0].type, (want.size() + 255) / 256) << c.name;
            EXPECT_LT(recs[0].size, want.size()) << c.name;
        }

        // Extracting into a separate directory keeps the source file out of the comparison; in d
        // itself, a run that wrote nothing would still find matching bytes.
        std::filesystem::create_directory(d / "out");
        RunResult x = run(QUILBOX_EXE, {"-xq", "../lib.arc", c.name}, d / "out");
        EXPECT_EQ(x.exit_code, 0) << c.name << x.out << x.err;
        // Compared inside EXPECT_TRUE so that a mismatch does not print up to 65520 bytes of raw
        // data.
        EXPECT_TRUE(read_file(d / "out" / c.name) == want) << c.name << " came back different";
    }
}

// When the one file given is refused, the run must exit with 8 and create no archive. The refusals
// go to standard output, and from 65536 bytes on the size line takes the place of the memory line,
// with or without the o option.
TEST(Update, FilesThatCannotBeStoredLeaveNoArchive) {
    const struct {
        const char* option;
        std::string bytes;
        std::string out;
    } cases[] = {
        {"-u", text(43688), "\nAdding file f.c\n--- Error: insufficient memory :2"},
        {"-u", "", "\nAdding file f.c --- Error: insufficient memory :3"},
        {"-uo", noise(65521), "\nAdding file f.c\n--- Error: insufficient memory :1"},
        {"-uo", noise(65536), "\nError: f.c is too large to store (65,536 bytes or more)"},
        {"-u", text(70000), "\nError: f.c is too large to store (65,536 bytes or more)"},
        // The memory and size lines stay with -q.
        {"-uq", text(43688), "\n--- Error: insufficient memory :2"},
    };
    for (const auto& c : cases) {
        TempDir d;
        d.write("f.c", c.bytes);
        RunResult r = quilbox(d, {c.option, "lib", "f.c"});
        EXPECT_EQ(r.exit_code, 8) << c.out;
        EXPECT_EQ(show(r.out), show(c.out));
        // DONE is absent even without -q, since it is not printed when nothing was stored.
        EXPECT_EQ(r.err, std::string(c.option) == "-uq" ? "" : TITLE) << c.out;
        // The full listing is compared, so a leftover scratch file fails here just as an empty
        // lib.arc would.
        EXPECT_EQ(d.files(), std::vector<std::string>{"f.c"}) << c.out;
    }
}

// An archive as a quick update leaves it: blocks not in directory order,
// and a member of 40,000 bytes.
const std::string BIG(40000, 'z');
// The numbers in each record are the size, then the offset: CCC fills bytes 0 to 2, BIG 3 to
// 40002, and the six bytes of a.c start at 40003. A change to one block must be carried into these
// figures.
const std::string OLD = "CCC" + BIG + "old a\n" +         //
                        dir_record("a.c", 6, 40003, 0) +  //
                        dir_record("c.c", 3, 0, 0) +      //
                        dir_record("d.c", 40000, 3, 0) + trailer(3);

// The names are given as b.c, a.c but handled in name order, as the expected output shows. c.c and
// d.c are not named and must be carried over with their bytes intact.
TEST(Update, ReplacesAndAddsInOnePassWithBlocksInDirectoryOrder) {
    TempDir d;
    d.write("lib.arc", OLD);
    d.write("lib.bak", "a former backup");
    d.write("a.c", "new a\n");
    d.write("b.c", "bee\n");
    RunResult r = quilbox(d, {"-uo", "lib", "b.c", "a.c"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(show(r.out), show("\nUpdating file a.c\nAdding file b.c"));
    EXPECT_EQ(show(r.err), show(TITLE + DONE));
    EXPECT_EQ(show(d.read("lib.arc")),
              show(make_archive({{"a.c", "new a\n"}, {"b.c", "bee\n"}, {"c.c", "CCC"}, {"d.c", BIG}})));
    // The backup is the archive as it stood before this run, so the former lib.bak has been
    // replaced.
    EXPECT_EQ(d.read("lib.bak"), OLD);
    EXPECT_TRUE(scratch_files_in(d).empty());
}

// One stored file is enough for exit code 0, even though a.c was refused. The old a.c still moves,
// from offset 40003 to the front, because the archive is rewritten to take in b.c.
TEST(Update, FailedReplacementKeepsTheOldMember) {
    TempDir d;
    d.write("lib.arc", OLD);
    d.write("a.c", text(43688));  // too large to compress
    d.write("b.c", "b");
    RunResult r = quilbox(d, {"-u", "lib", "a.c", "b.c"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(show(r.out), show("\nUpdating file a.c\n--- Error: insufficient memory :2\nAdding file b.c"));
    EXPECT_EQ(show(d.read("lib.arc")),
              show(make_archive({{"a.c", "old a\n"}, {"b.c", "b"}, {"c.c", "CCC"}, {"d.c", BIG}})));
}

// Two kinds of failure are combined here: a file that cannot be compressed, reported on standard
// output, and a missing one, reported on standard error. With no file left to store, the exit code
// is 8.
TEST(Update, NothingStoredLeavesTheArchiveAsItWas) {
    TempDir d;
    d.write("lib.arc", OLD);
    d.write("a.c", text(43688));
    RunResult r = quilbox(d, {"-u", "lib", "a.c", "missing.c"});
    EXPECT_EQ(r.exit_code, 8);
    EXPECT_EQ(show(r.out), show("\nUpdating file a.c\n--- Error: insufficient memory :2"));
    EXPECT_EQ(show(r.err), show(TITLE + "\nFile missing.c not found"));
    EXPECT_EQ(d.read("lib.arc"), OLD);
    // No lib.bak may appear either: a backup is made only when the archive is really replaced.
    EXPECT_EQ(d.files(), (std::vector<std::string>{"a.c", "lib.arc"}));
}

// The directory is not part of the member name, so both files become x.c and neither replaces the
// other. Their relative order is left open, hence the two accepted results; y.c comes last
// although it was given first.
TEST(Update, SameFileNameFromTwoDirectoriesMakesTwoMembers) {
    TempDir d;
    std::filesystem::create_directories(d / "a");
    std::filesystem::create_directories(d / "b");
    d.write("a/x.c", "from a");
    d.write("b/x.c", "from b");
    d.write("y.c", "why");
    RunResult r = quilbox(d, {"-uo", "lib", "y.c", "b\\x.c", "a\\x.c"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "\nAdding file x.c\nAdding file x.c\nAdding file y.c");
    std::string a = d.read("lib.arc");
    std::vector<Record> recs = records_of(a);
    ASSERT_EQ(recs.size(), 3u);
    EXPECT_EQ(recs[0].name + recs[1].name + recs[2].name, "x.cx.cy.c");
    std::string both = block_of(a, recs[0]) + "+" + block_of(a, recs[1]);
    EXPECT_TRUE(both == "from a+from b" || both == "from b+from a") << both;
}

TEST(Update, MemberNamesAreTheCutLoweredFileNameParts) {
    TempDir d;
    const std::pair<const char*, const char*> files[] = {
        {"abcdefgh.txt", "abcdefgh.txt"},  // 12 characters, no 0x00 in the record
        {"notes.text", "notes.tex"},       // extension cut to 3 letters
        {"longbasename.c", "longbase.c"},  // base name cut to 8
        {"UPPER.H", "upper.h"},
    };
    std::vector<std::string> args = {"-uoq", "lib"};
    for (const auto& [file, member] : files) {
        // The content names its source file, so the extraction check below can tell whether a
        // member holds the bytes of the right file.
        d.write(file, std::string("bytes of ") + file);
        args.push_back(file);
    }
    RunResult r = quilbox(d, args);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    std::vector<Record> recs = records_of(d.read("lib.arc"));
    std::vector<std::string> names;
    for (const auto& rec : recs) names.push_back(rec.name);
    // The order follows the lowered names: by raw character codes UPPER.H would come first, but
    // upper.h stands last.
    EXPECT_EQ(names, (std::vector<std::string>{"abcdefgh.txt", "longbase.c", "notes.tex", "upper.h"}));

    std::filesystem::create_directory(d / "out");
    r = run(QUILBOX_EXE, {"-xq", "../lib.arc", "abcdefgh.txt", "longbase.c", "notes.tex", "upper.h"}, d / "out");
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    for (const auto& [file, member] : files) {
        EXPECT_EQ(read_file(d / "out" / member), std::string("bytes of ") + file) << member;
    }
}

TEST(Update, ArchiveInAnotherDirectoryKeepsItsFilesThere) {
    TempDir d;
    std::filesystem::create_directories(d / "rel.2" / "src");
    d.write("rel.2/src/lib", OLD);  // a dot in the directory: no ".arc" is added
    d.write("b.c", "bee\n");
    RunResult r = quilbox(d, {"-uo", "rel.2\\src\\lib", "b.c"});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(d.read("rel.2/src/lib.bak"), OLD);
    // The three members of OLD and the added b.c.
    EXPECT_EQ(records_of(d.read("rel.2/src/lib")).size(), 4u);
    EXPECT_EQ(d.files(), std::vector<std::string>{"b.c"});
    EXPECT_TRUE(scratch_files_in(d).empty());

    // The scratch files are made beside the archive: a link planted there
    // under a scratch name stops the run before anything is touched.
    std::filesystem::create_symlink("elsewhere", d / "rel.2" / "src" / "quilbox.$$$");
    // The first run has already added b.c, so OLD no longer describes the archive and its present
    // bytes are the reference.
    std::string before = d.read("rel.2/src/lib");
    r = quilbox(d, {"-uo", "rel.2\\src\\lib", "b.c"});
    EXPECT_EQ(r.exit_code, 8);
    EXPECT_EQ(
        show(r.err),
        show(TITLE + "\nError: the scratch file rel.2\\src\\quilbox.$$$ is a symbolic link; nothing was changed\n"));
    EXPECT_EQ(d.read("rel.2/src/lib"), before);
}

TEST(Update, BothUpdateCommandsSkipTheArchiveItsBackupAndItsScratchFiles) {
    // "quilbox -u lib.arc *" in a folder that holds the archive, its backup,
    // scratch files a killed run left, and a second name of the archive.
    const std::string lib = make_archive({{"a.c", "old a\n", 0}});
    // The archive is given under its plain name, under another path and as a hard link, so
    // comparing names alone would not recognise all three. These entries match skip_lines one for
    // one.
    const std::vector<std::string> own = {"lib.arc", "./lib.arc", "twin.c", "lib.bak", "quilbox.$$$", "__quilbo.__x"};
    const std::vector<std::string> skip_lines = {
        "\nFile lib.arc is the archive itself; it was not added",
        "\nFile ./lib.arc is the archive itself; it was not added",
        "\nFile twin.c is the archive itself; it was not added",
        "\nFile lib.bak is the archive's backup; it was not added",
        "\nFile quilbox.$$$ is a scratch file of the archive; it was not added",
        "\nFile __quilbo.__x is a scratch file of the archive; it was not added",
    };
    for (const std::string option : {"-u", "-t"}) {
        SCOPED_TRACE(option);
        TempDir d;
        d.write("lib.arc", lib);
        std::filesystem::create_hard_link(d / "lib.arc", d / "twin.c");
        d.write("lib.bak", "an older archive");
        d.write("quilbox.$$$", "left by a killed run");
        d.write("__quilbo.__x", "left by a killed run");
        d.write("a.c", "new a\n");
        d.write("n.c", "new n\n");
        std::vector<std::string> args = {option + "o", "lib.arc", "a.c", "n.c"};
        args.insert(args.end(), own.begin(), own.end());
        RunResult r = quilbox(d, args);
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.out, "\nUpdating file a.c\nAdding file n.c");
        // Names of one file-name part come in no defined order.
        for (const auto& line : skip_lines) EXPECT_NE(r.err.find(line), std::string::npos) << line << " in\n" << r.err;
        // Together with the searches above, the total length shows that standard error holds
        // nothing besides the title, the skip lines and DONE, without fixing the order of the
        // lines.
        EXPECT_EQ(
            r.err.size(), TITLE.size() + DONE.size() +
                              [&] {
                                  size_t n = 0;
                                  for (const auto& line : skip_lines) n += line.size();
                                  return n;
                              }())
            << r.err;
        std::vector<Record> recs = records_of(d.read("lib.arc"));
        ASSERT_EQ(recs.size(), 2u);
        EXPECT_EQ(recs[0].name + " " + recs[1].name, "a.c n.c");
        EXPECT_EQ(d.read("lib.bak"), lib);

        // With q the skip lines are silent as well, so the member count is what shows that the
        // archive's own files were still passed over. a.c and n.c are members by now and are
        // replaced, which keeps the count at 2.
        args[0] = option + "oq";
        r = quilbox(d, args);
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(records_of(d.read("lib.arc")).size(), 2u);
    }
}

// The missing file comes first to show that it neither stops the run nor changes the exit code,
// and that q silences its message too.
TEST(Update, OptionsNoBackupAndQuiet) {
    TempDir d;
    d.write("lib.arc", OLD);
    d.write("b.c", "bee\n");
    RunResult r = quilbox(d, {"-uonq", "lib", "missing.c", "b.c"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    // With n in the options, no lib.bak is left beside the changed archive.
    EXPECT_EQ(d.files(), (std::vector<std::string>{"b.c", "lib.arc"}));
    EXPECT_EQ(records_of(d.read("lib.arc")).size(), 4u);
}

}  // namespace
