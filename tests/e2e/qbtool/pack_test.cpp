// qbtool pack through the built program: what it reports and stores, the
// archive byte for byte against the one quilbox makes from the same files,
// and runs that overlap or race with changes to the tree.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "archive_fixture.h"
#include "e2e.h"
#include "qbtool_run.h"
#include "spawn.h"

namespace {

using namespace tsup;

// The names pack stores, in its order: by member name, then in the order the walk found them.
std::vector<std::string> pack_order(std::vector<std::string> paths) {
    // Builds the sort key: folder dropped, letters lowered, stem cut to eight characters and
    // extension to four, its dot included. "src/VeryLongName.text" becomes "verylong.tex", the
    // same name the first test expects pack to store.
    auto part = [](std::string p) {
        std::transform(p.begin(), p.end(), p.begin(), [](unsigned char c) { return std::tolower(c); });
        p = p.substr(p.rfind('/') + 1);
        // The folder is cut off first, so a dot in a folder's name is not taken for the extension.
        // With several dots the last one counts, and a name without one has an empty extension.
        size_t dot = p.rfind('.');
        std::string base = dot == std::string::npos ? p : p.substr(0, dot);
        std::string ext = dot == std::string::npos ? "" : p.substr(dot);
        return base.substr(0, 8) + ext.substr(0, 4);
    };
    // The sort has to be stable: paths with equal keys stay in the order they came in. A caller
    // therefore passes the paths in walk order, or files that share a member name would come out
    // in the wrong order.
    std::stable_sort(paths.begin(), paths.end(),
                     [&](const std::string& a, const std::string& b) { return part(a) < part(b); });
    return paths;
}

// Each record's name and stored bytes, in directory order.
std::vector<std::pair<std::string, std::string>> members_of(const std::string& archive) {
    auto recs = read_records(archive, true);
    // EXPECT and not ASSERT, because an ASSERT can only return from a void function. The test is
    // marked as failed here and goes on with an empty list, so the records are read only behind
    // the check below.
    EXPECT_TRUE(recs) << "not an archive";
    std::vector<std::pair<std::string, std::string>> out;
    if (recs) {
        for (const Record& r : *recs) out.emplace_back(r.name, block_of(archive, r));
    }
    return out;
}

// Whole-file temporaries ("qbNNNNNN.$$$") and quilbox's scratch files left in a folder.
std::vector<std::string> scratch_in(const fs::path& dir) {
    std::vector<std::string> out;
    for (const std::string& n : files_in(dir)) {
        if (n.find(".$$$") != std::string::npos || n == "__quilbo.__x") out.push_back(n);
    }
    return out;
}

// One tree holds a case for nearly every line pack can report, and three runs go over it:
// --unique, --dry-run and a real pack. The first two must leave the folder as it was, since the
// last one is checked against the same report.
TEST(QbtoolPack, ReportsWhatItLeavesOutAndStoresSharedNames) {
    TempDir d;
    d.write("src/a/x.c", "one\n");
    d.write("src/B/x.c", "two\n");
    d.write("src/eof.txt", "text\x1a");
    d.write("src/zeros.bin", std::string(50000, '\0'));
    d.write("src/huge.bin", std::string(70000, 'h'));
    d.write("src/empty.c", "");
    d.write("src/VeryLongName.text", "long\n");
    d.write("src/Case.h", "upper\n");
    d.write("src/case.h", "lower\n");
    d.write("src/new\nline.c", "newline\n");
    // The target is relative to the link's own folder, so the link leads to src/a/x.c, a regular
    // file. It is left out for being a link, not for leading nowhere.
    ASSERT_EQ(symlink("a/x.c", (d / "src/link.c").c_str()), 0);
    ASSERT_EQ(mkfifo((d / "src/fifo").c_str(), 0644), 0);
    // The lines come in byte order of the paths, capitals before small letters, so Case.h and
    // VeryLongName.text stand before fifo. src/case.h has no line, as its member name is its own
    // name.
    const std::string walk =
        "src/Case.h: stored under the member name case.h\n"
        "src/VeryLongName.text: stored under the member name verylong.tex\n"
        "src/fifo: not a regular file; left out\n"
        "src/huge.bin: too large to store (70,000 bytes; a member holds at most 65,535)\n"
        "src/link.c: a symbolic link; not followed\n"
        "src/new\\x0aline.c: its member name new\\x0aline.c is not a plain file name; left out\n";

    // --unique names the files of each shared name and writes nothing; so does --dry-run.
    auto before = d.snapshot();
    // The eight files are the two x.c, eof.txt, zeros.bin, empty.c, VeryLongName.text and the two
    // case.h: 4 + 4 + 5 + 50,000 + 0 + 5 + 6 + 6 = 50,030 bytes. The final 0x1A of eof.txt is
    // counted here, though it is not stored later.
    expect_run(qbtool(d, {"pack", "--flat", "--unique", "lib", "src"}), 1,
               walk +
                   "case.h: 2 files have this member name: src/Case.h src/case.h\n"
                   "x.c: 2 files have this member name: src/B/x.c src/a/x.c\n"
                   "8 files, 50,030 bytes, to be stored in lib.arc; 4 files share 2 member names\n",
               "qbtool pack: member names are shared and --unique was given; no archive was made\n");
    const std::string summary =
        "8 files, 50,030 bytes, to be stored in lib.arc; 4 files share 2 member names; qbtool extract gives each "
        "a file\n";
    // Exit code 1 here comes from the files left out, not from the shared names: without --unique
    // those are only mentioned in the summary.
    expect_run(qbtool(d, {"pack", "--flat", "--dry-run", "lib", "src"}), 1, walk + summary, "");
    EXPECT_EQ(d.snapshot(), before);

    // By default every file a member can hold goes in: shared names, case
    // twins, an empty file and one too large to compress, stored as it is.
    expect_run(qbtool(d, {"pack", "--flat", "lib", "src"}), 1,
               walk + summary +
                   "src/eof.txt: its final 0x1A byte is left out, as quilbox -u does\n"
                   "8 members written to lib.arc\n",
               "");
    using M = std::pair<std::string, std::string>;
    // Within a shared name the walk order decides. Case.h is met before case.h and folder B before
    // folder a, so "upper" precedes "lower" and "two" precedes "one".
    EXPECT_EQ(members_of(d.read("lib.arc")),
              (std::vector<M>{{"case.h", "upper\n"},
                              {"case.h", "lower\n"},
                              {"empty.c", ""},
                              {"eof.txt", "text"},
                              {"verylong.tex", "long\n"},
                              {"x.c", "two\n"},
                              {"x.c", "one\n"},
                              {"zeros.bin", std::string(50000, '\0')}}));
    EXPECT_EQ(scratch_in(d.path()), std::vector<std::string>{});
}

TEST(QbtoolPack, APipeTheWalkMeetsIsAFileLeftOut) {
    for (bool flat : {false, true}) {
        SCOPED_TRACE(flat ? "--flat" : "tree");
        TempDir d;
        d.write("src/a.c", "one\n");
        ASSERT_EQ(mkfifo((d / "src/fifo").c_str(), 0644), 0);
        std::vector<std::string> args = {"pack", "-q", "t.arc", "src"};
        // The option goes in after the command word, which has to stay first.
        if (flat) args.insert(args.begin() + 1, "--flat");
        // With -q the counts are gone but the line about the file left out stays, and so does exit
        // code 1.
        expect_run(qbtool(d, args), 1, "src/fifo: not a regular file; left out\n", "");
        EXPECT_TRUE(d.exists("t.arc"));
    }
}

// A folder argument that cannot be walked ends the run with 2 and no archive, unlike a file left
// out during the walk, which gives 1 and still makes one.
TEST(QbtoolPack, AFolderGivenThatIsMissingOrAFileIsNamedForWhatItIs) {
    TempDir d;
    d.write("file.c", "one\n");
    expect_run(qbtool(d, {"pack", "--flat", "t.arc", "missing"}), 2, "", "qbtool pack: missing: no such folder\n");
    expect_run(qbtool(d, {"pack", "--flat", "t.arc", "file.c"}), 2, "", "qbtool pack: file.c is not a folder\n");
    EXPECT_FALSE(d.exists("t.arc"));
}

TEST(QbtoolPack, IsWhatQuilboxMakesFromTheSameFiles) {
    TempDir d;
    d.write("src/zeros.bin", std::string(50000, '\0'));
    d.write("src/empty.c", "");
    d.write("src/t.txt", text_of(4000));
    d.write("src/block.bin", std::string(65521, 'b'));  // one byte more than a member's block holds
    const std::string left_out = "src/block.bin: too large for the memory block a member is read into (65,521 bytes; at most 65,520)\n";
    expect_run(qbtool(d, {"pack", "--flat", "--store", "stored.arc", "src"}), 1,
               left_out + "3 files, 54,000 bytes, to be stored in stored.arc\n3 members written to stored.arc\n", "");
    // quilbox gets the files in the order pack sorts them into, as the archives are compared byte
    // for byte and a different member order would already make them differ. block.bin is not given
    // to it, since pack leaves it out.
    ASSERT_EQ(quilbox(d, {"-uqo", "ref.arc", "src/empty.c", "src/t.txt", "src/zeros.bin"}).exit_code, 0);
    EXPECT_EQ(d.read("stored.arc"), d.read("ref.arc"));

    // Compressed where -u compresses, the rest stored as -uo stores it.
    fs::remove(d / "src/block.bin");
    expect_run(qbtool(d, {"pack", "--flat", "lib.arc", "src"}), 0,
               "3 files, 54,000 bytes, to be stored in lib.arc\n3 members written to lib.arc\n", "");
    // The reference takes two runs because the storing option holds for a whole run: the first
    // adds t.txt compressed, the second adds the empty file and the 50,000 zeros as they are.
    ASSERT_EQ(quilbox(d, {"-uqn", "ref2.arc", "src/t.txt"}).exit_code, 0);
    ASSERT_EQ(quilbox(d, {"-uqon", "ref2.arc", "src/empty.c", "src/zeros.bin"}).exit_code, 0);
    EXPECT_EQ(d.read("lib.arc"), d.read("ref2.arc"));
}

TEST(QbtoolPack, RoundTripThroughQuilboxExtract) {
    TempDir d;
    // The last parts of the paths are all different, because quilbox extracts into one folder and
    // the files are looked up there by that part alone. The sizes add up to 12,000 + 43,687 + 16 +
    // 6 + 60,000 + 104 = 115,813.
    std::map<std::string, std::string> files = {
        {"tree/main.c", text_of(12000)},
        {"tree/lib/util.c", text_of(43687)},
        {"tree/lib/util.h", "int util(void);\n"},
        {"tree/doc/notes.txt", "notes\x1a"},
        {"tree/doc/manual.txt", text_of(60000)},
        {"tree/bin/raw.dat", std::string("\x00\x01\x02\xff", 4) + text_of(100)},
    };
    for (const auto& [p, b] : files) d.write(p, b);
    expect_run(qbtool(d, {"pack", "--flat", "t.arc", "tree"}), 0,
               "6 files, 115,813 bytes, to be stored in t.arc\n"
               "tree/doc/notes.txt: its final 0x1A byte is left out, as quilbox -u does\n"
               "6 members written to t.arc\n",
               "");
    // Extraction happens in a second folder that holds only the archive, so a file found there can
    // only have come out of it.
    TempDir out;
    fs::copy_file(d / "t.arc", out / "t.arc");
    ASSERT_EQ(quilbox(out, {"-lq", "t.arc"}).out, "main.c\nmanual.txt\nnotes.txt\nraw.dat\nutil.c\nutil.h\n");
    // The shell takes the argument after its script as $0, so the program's path needs no quoting
    // inside the script. The list of names is piped into the extracting run. The pipeline's exit
    // code is that of the extraction alone, which is why the listing is checked by itself on the
    // line before.
    ASSERT_EQ(run("/bin/sh", {"-c", "\"$0\" -lq t.arc | \"$0\" -xrq t.arc", QUILBOX_EXE}, out.path()).exit_code, 0);
    for (const auto& [p, b] : files) {
        std::string name = p.substr(p.rfind('/') + 1);
        // Only one final 0x1A is taken off, as pack stores the file without it. back() needs a
        // file that is not empty, which holds for the table above.
        std::string want = b.back() == '\x1a' ? b.substr(0, b.size() - 1) : b;
        EXPECT_EQ(out.read(name), want) << name;
    }
    expect_run(qbtool(d, {"test", "t.arc"}), 0, "t.arc: 6 members, no problems found\n", "");
}

TEST(QbtoolPack, ManyFilesAsQuilboxMakesThemInRunsOf511) {
    TempDir d;
    std::vector<std::string> paths;
    for (int i = 0; i < 1200; ++i) {
        std::string p = "many/f" + std::to_string(i) + ".txt";
        // The text grows from 0 to 299 bytes and starts over, so the archive mixes very short
        // members with longer ones. The number in front makes the contents differ.
        d.write(p, "file " + std::to_string(i) + "\n" + text_of(static_cast<size_t>(i % 300)));
        paths.push_back(p);
    }
    auto r = qbtool(d, {"pack", "--flat", "many.arc", "many"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // Byte order stands in for the walk order that pack_order expects as its input.
    std::sort(paths.begin(), paths.end());
    paths = pack_order(paths);
    // The 1,200 files go in as 511, 511 and 178, each run adding to the archive of the one before.
    // The slices follow the sorted order, and min() keeps the last one from running past the end.
    for (size_t at = 0; at < paths.size(); at += 511) {
        std::vector<std::string> args = {"-uqn", "ref.arc"};
        args.insert(args.end(), paths.begin() + static_cast<long>(at),
                    paths.begin() + static_cast<long>(std::min(at + 511, paths.size())));
        ASSERT_EQ(quilbox(d, args).exit_code, 0);
    }
    EXPECT_EQ(d.read("many.arc"), d.read("ref.arc"));
}

TEST(QbtoolPack, StoresAnyNumberOfFilesOfOneNameInWalkOrder) {
    TempDir d;
    std::vector<std::pair<std::string, std::string>> want;
    for (int i = 0; i < 1200; ++i) {
        char dir[16];
        // The number is padded with zeros so that byte order is number order; without it d10 would
        // be walked before d2 and the expected list would be wrong.
        std::snprintf(dir, sizeof dir, "d%04d", i);
        std::string bytes = "file " + std::to_string(i) + "\n";  // too short to compress
        d.write(std::string("tree/") + dir + "/x.c", bytes);
        want.emplace_back("x.c", bytes);
    }
    // Each file has 6 bytes besides its number, 7,200 in all, and the numbers take 10 + 180 +
    // 2,700 + 800 = 3,690 digits, which gives 10,890.
    expect_run(qbtool(d, {"pack", "--flat", "x.arc", "tree"}), 0,
               "1,200 files, 10,890 bytes, to be stored in x.arc; 1,200 files share 1 member name; qbtool extract "
               "gives each a file\n1,200 members written to x.arc\n",
               "");
    EXPECT_EQ(members_of(d.read("x.arc")), want);
}

TEST(QbtoolPack, AFileReachedTwiceIsStoredOnce) {
    TempDir d;
    d.write("src/b.c", "b\n");
    d.write("src/sub/a.c", "a\n");
    // src/sub lies inside src, so a.c is met through both folders. Storing it once is a note and
    // not a loss, hence exit code 0.
    expect_run(qbtool(d, {"pack", "--flat", "x.arc", "src", "src/sub"}), 0,
               "src/sub/a.c: the same file as src/sub/a.c; stored once\n"
               "2 files, 4 bytes, to be stored in x.arc\n"
               "2 members written to x.arc\n",
               "");
    ASSERT_EQ(quilbox(d, {"-uq", "ref.arc", "src/b.c", "src/sub/a.c"}).exit_code, 0);
    EXPECT_EQ(d.read("x.arc"), d.read("ref.arc"));
}

// A folder named in other letter case than on the disk is walked, and its
// files opened, under the disk's spelling.
TEST(QbtoolPack, AFolderNamedInAnotherCaseIsWalkedAsSpeltOnTheDisk) {
    TempDir d;
    d.write("src/b.c", "b\n");
    d.write("src/sub/a.c", "a\n");
    // Only src was created, so the capitals exist in the argument alone. Empty output together
    // with 0 shows that no file was left out on account of the spelling.
    expect_run(qbtool(d, {"pack", "--flat", "-q", "x.arc", "SRC"}), 0, "", "");
    ASSERT_EQ(quilbox(d, {"-uq", "ref.arc", "src/b.c", "src/sub/a.c"}).exit_code, 0);
    EXPECT_EQ(d.read("x.arc"), d.read("ref.arc"));
}

TEST(QbtoolPack, ReplacesAnArchiveInsideTheTreeAndLeavesOtherRunsFilesAlone) {
    TempDir d;
    d.write("w/a.c", "a\n");
    expect_run(qbtool(d, {"pack", "--flat", "w/w.arc", "w"}), 0,
               "1 file, 2 bytes, to be stored in w/w.arc\n1 member written to w/w.arc\n", "");
    // Kept to tell the backups apart: the second run must move exactly these bytes to w.bak, and
    // the third must not touch them.
    std::string first = d.read("w/w.arc");
    d.write("w/b.c", "b\n");
    // Has the form of a scratch file's name but belongs to nobody here. Pack may neither store it
    // nor remove it, so the content is compared after the run.
    d.write("w/qb000000.$$$", "written by another run now");
    const std::string report =
        "w/qb000000.$$$: the archive, its backup or a scratch file; left out\n"
        "w/w.arc: the archive, its backup or a scratch file; left out\n"
        "2 files, 4 bytes, to be stored in w/w.arc\n"
        "2 members written to w/w.arc\n";
    // w.bak is not in the report because it does not exist yet during this walk; this run is the
    // one that makes it.
    expect_run(qbtool(d, {"pack", "--flat", "w/w.arc", "w"}), 0, report, "");
    EXPECT_EQ(d.read("w/qb000000.$$$"), "written by another run now");
    EXPECT_EQ(d.read("w/w.bak"), first);
    using M = std::pair<std::string, std::string>;
    EXPECT_EQ(members_of(d.read("w/w.arc")), (std::vector<M>{{"a.c", "a\n"}, {"b.c", "b\n"}}));

    // --no-backup leaves the backup as it was.
    d.write("w/c.c", "c\n");
    ASSERT_EQ(qbtool(d, {"pack", "--flat", "--no-backup", "w/w.arc", "w"}).exit_code, 0);
    // Had the third run made a backup, w.bak would now hold the archive with two members instead
    // of the first one with a single member.
    EXPECT_EQ(d.read("w/w.bak"), first);
    EXPECT_EQ(members_of(d.read("w/w.arc")).size(), 3u);
    // The planted file is the only one left, so the three runs have cleared away their own scratch
    // files.
    EXPECT_EQ(scratch_in(d / "w"), std::vector<std::string>{"qb000000.$$$"});
}

TEST(QbtoolPack, RefusesWhatIsNoFolderAndSaysWhenNothingIsStored) {
    TempDir d;
    d.write("file.c", "x\n");
    d.write("old.arc", "keep");
    std::filesystem::create_directory(d / "empty");
    expect_run(qbtool(d, {"pack", "--flat", "a.arc", "file.c"}), 2, "", "qbtool pack: file.c is not a folder\n");
    expect_run(qbtool(d, {"pack", "--flat", "a.arc", "empty"}), 1, "0 files, 0 bytes, to be stored in a.arc\n",
               "qbtool pack: no file to store; no archive was made\n");
    // The message depends on whether the archive was there before: a.arc is said not to be made,
    // old.arc to be unchanged. old.arc is not even an archive, so its bytes are compared as they
    // are.
    expect_run(qbtool(d, {"pack", "--flat", "old.arc", "empty"}), 1, "0 files, 0 bytes, to be stored in old.arc\n",
               "qbtool pack: no file to store; old.arc is as it was\n");
    EXPECT_EQ(d.read("old.arc"), "keep");
    EXPECT_FALSE(d.exists("a.arc"));
}

// The record names of an archive, or nothing when it is not one.
std::vector<std::string> names_in(const std::string& archive) {
    std::vector<std::string> out;
    // Unlike members_of, this does not fail the test on unreadable bytes. The list stays empty,
    // matches neither expected list below, and the test stops with its own message and the round.
    if (auto recs = read_records(archive, true)) {
        for (const Record& r : *recs) out.push_back(r.name);
    }
    return out;
}

TEST(QbtoolPack, TwoRunsOnOneArchiveEachLeaveAWholeOne) {
    TempDir d;
    std::vector<std::string> want[2];
    for (int t = 0; t < 2; ++t) {
        for (int i = 0; i < 300; ++i) {
            char name[16];
            // Three padded digits keep the names in sorted order, so the order they are added to
            // the list is also the order of the directory.
            std::snprintf(name, sizeof name, "%c%03d.c", t ? 'b' : 'a', i);
            d.write(std::string(t ? "B/" : "A/") + name, text_of(static_cast<size_t>(200 + i)));
            want[t].push_back(name);
        }
    }
    for (int round = 0; round < 20; ++round) {
        RunResult r[2];
        // The two threads write to different elements of r, and neither element is looked at
        // before the join. The join also has to come before the first ASSERT, since returning with
        // the thread still joinable would end the whole program.
        std::thread other([&] { r[1] = qbtool(d, {"pack", "--flat", "X.arc", "B"}); });
        r[0] = qbtool(d, {"pack", "--flat", "X.arc", "A"});
        other.join();
        ASSERT_EQ(r[0].exit_code, 0) << r[0].err;
        ASSERT_EQ(r[1].exit_code, 0) << r[1].err;
        auto names = names_in(d.read("X.arc"));
        ASSERT_TRUE(names == want[0] || names == want[1]) << "round " << round << ": a mixed archive";
        // A backup exists from round 0 on, because whichever run comes second replaces the archive
        // of the first. Which of the two lists it holds is left open.
        auto kept = names_in(d.read("X.bak"));
        ASSERT_TRUE(kept == want[0] || kept == want[1]) << "round " << round << ": a mixed backup";
        ASSERT_EQ(scratch_in(d.path()), std::vector<std::string>{});
    }
}

TEST(QbtoolPack, AFileThatBecomesAPipeAfterTheWalkIsLeftOutWithoutBlocking) {
    TempDir d;
    // The 2,000 files before zz.c in sorted order take time to process, which leaves room for the
    // swap to fall between the walk and the reading of zz.c.
    for (int i = 0; i < 2000; ++i) d.write("tree/f" + std::to_string(i) + ".c", text_of(300));
    d.write("tree/zz.c", "regular\n");
    // Declared before the swapper, as is the folder, so that both are destroyed after it: the
    // thread has ended before the flag and the files it uses go away.
    std::atomic<bool> stop{false};
    // Turns tree/zz.c into a pipe and back, one rename at a time, until the test ends.
    struct Joined {
        std::atomic<bool>* stop;
        std::thread t;
        // A failed ASSERT returns from the middle of the test, and destroying a thread that was
        // not joined ends the program. The flag is set first, or the join would wait forever.
        ~Joined() {
            *stop = true;
            t.join();
        }
    } swapper{&stop, std::thread([&] {
        const std::string target = (d / "tree/zz.c").string();
        // The spare lies outside tree, so pack does not meet it half made.
        const std::string spare = (d / "spare").string();
        for (bool pipe = true; !stop; pipe = !pipe) {
            if (pipe) {
                mkfifo(spare.c_str(), 0644);
            } else {
                write_file(spare, "regular\n");
            }
            // The rename replaces the target in one step, so zz.c is always there as either a pipe
            // or a regular file. It also frees the spare name, which mkfifo needs in a later turn
            // because it fails on an existing file.
            std::rename(spare.c_str(), target.c_str());
            usleep(200);
        }
    })};
    RunOptions opts;
    // Opening a pipe for reading waits until someone opens it for writing, and nobody does here.
    // The limit makes such a hang a failed test.
    opts.timeout_seconds = 30;
    int runs_with_pipe = 0;
    for (int round = 0; round < 20; ++round) {
        auto r = qbtool(d, {"pack", "--flat", "t.arc", "tree"}, opts);
        ASSERT_TRUE(r.exit_code == 0 || r.exit_code == 1) << "round " << round << ": exit " << r.exit_code;
        bool walked_pipe = r.out.find("tree/zz.c: not a regular file; left out\n") != std::string::npos;
        // The read finds another file than the walk saw, a pipe or a file
        // renamed over the pipe.
        bool read_other = r.out.find("tree/zz.c: changed after the walk; left out\n") != std::string::npos;
        runs_with_pipe += walked_pipe || read_other;
        // A file left out ends with 1, whether the walk met the pipe or the read.
        ASSERT_EQ(r.exit_code == 1, walked_pipe || read_other) << r.out;
    }
    // Without this the test could pass with rounds that saw nothing but the regular file.
    EXPECT_GT(runs_with_pipe, 0) << "the pipe was never met";
    EXPECT_EQ(scratch_in(d.path()), std::vector<std::string>{});
}

TEST(QbtoolPack, FillsAnArchiveToTheLastMemberAndNamesTheFilesBeyond) {
    TempDir d;
    std::vector<std::pair<std::string, std::string>> want;
    // The bound is inclusive: 65,536 files, one more than fits. The last, f65535.c, is walked and
    // sorted last and so is the one left out.
    for (int i = 0; i <= 65535; ++i) {
        char path[32], name[16];
        // 256 folders of 256 files, d000 to d255. The padding keeps path order and name order the
        // same, and a stem such as f65535 has six characters, so no name is cut and none is
        // shared.
        std::snprintf(path, sizeof path, "big/d%03d/f%05d.c", i / 256, i);
        std::snprintf(name, sizeof name, "f%05d.c", i);
        std::string bytes = std::to_string(i) + "\n";
        d.write(path, bytes);
        if (i < 65535) want.emplace_back(name, bytes);
    }
    auto r = qbtool(d, {"pack", "--flat", "big.arc", "big"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out,
              "big/d255/f65535.c: more files than an archive holds (65,535); left out\n"
              "65,535 files, 382,100 bytes, to be stored in big.arc\n"
              "65,535 members written to big.arc\n");
    EXPECT_EQ(members_of(d.read("big.arc")), want);
    // And back: every member a file of its own with the bytes packed.
    auto r2 = qbtool(d, {"extract", "-d", "out", "big.arc"});
    EXPECT_EQ(r2.exit_code, 0) << r2.err;
    for (const auto& [name, bytes] : want) ASSERT_EQ(read_file(d / "out" / name), bytes) << name;
    // The loop above shows that no member is missing; the equal count shows that nothing else was
    // written.
    EXPECT_EQ(files_in(d / "out").size(), want.size());
}

TEST(QbtoolPack, AStopLeavesTheArchiveAsItWasAndNoScratchFile) {
    TempDir d;
    // Sixty megabytes and more of text make the run long enough for a signal to arrive in the
    // middle.
    for (int i = 0; i < 3000; ++i) d.write("tree/f" + std::to_string(i) + ".txt", text_of(20000 + i));
    d.write("old/a.c", "old\n");
    ASSERT_EQ(qbtool(d, {"pack", "--flat", "t.arc", "old"}).exit_code, 0);
    const std::string old = d.read("t.arc");
    int stopped = 0;
    for (int round = 0; round < 12; ++round) {
        int sig = round % 2 ? SIGTERM : SIGINT;
        // Made here, so that a run stopped before it opened them still leaves them, empty.
        d.write("out.txt", "");
        d.write("err.txt", "");
        pid_t pid = trel::spawn(QBTOOL_EXE, {"pack", "--flat", "--no-backup", "t.arc", "tree"}, d.path().string(), {},
                                (d / "out.txt").string(), (d / "err.txt").string());
        // The wait grows from 5 ms in round 0 to 115 ms in round 11, so the signals hit different
        // stages of the run.
        usleep(static_cast<useconds_t>(5000 + 10000 * round));
        kill(pid, sig);
        int code = trel::wait_for(pid);
        // The run was done before the signal arrived. It must then have made the full archive, and
        // the old one is put back so that the next round starts from the same state.
        if (code == 0) {
            ASSERT_EQ(read_records(d.read("t.arc"))->size(), 3000u) << "round " << round;
            write_file(d / "t.arc", old);
            continue;
        }
        ++stopped;
        // 130 for SIGINT and 143 for SIGTERM, the shell's way of reporting a program ended by a
        // signal.
        ASSERT_EQ(code, 128 + sig) << "round " << round;
        // Stopped before it began, it ends as the signal ends a program, without a word.
        std::string err = d.read("err.txt");
        EXPECT_TRUE(err.empty() || err == "qbtool pack: stopped; t.arc is as it was\n") << err;
        EXPECT_EQ(d.read("t.arc"), old) << "round " << round;
        ASSERT_EQ(scratch_in(d.path()), std::vector<std::string>{}) << "round " << round;
    }
    EXPECT_GT(stopped, 0) << "no run was stopped part way";
}

// A pack waits for a run that reads the archive, says so on a terminal, and
// replaces the archive only after that run is done.
TEST(QbtoolPack, WaitsForARunThatReadsTheArchive) {
    TempDir d;
    d.write("src/a.c", "a\n");
    d.write("a.arc", "the archive being read");
    int held = open((d / "a.arc").c_str(), O_RDONLY | O_CLOEXEC);  // the run must not inherit the lock
    ASSERT_GE(held, 0);
    // A shared lock, as a reading run would hold, is enough to keep out a run that wants the
    // archive for itself.
    ASSERT_EQ(flock(held, LOCK_SH), 0);
    TerminalRun t(QBTOOL_EXE, {"pack", "--flat", "a.arc", "src"}, d.path());
    // Gives the run time to reach the lock. A pack that ignored it would have replaced the one
    // small archive by now, and the next check would see that.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(d.read("a.arc"), "the archive being read") << "pack replaced the archive while it was read";
    // Closing the only descriptor of this open file gives up the lock and lets the waiting run go
    // on.
    close(held);
    EXPECT_EQ(t.finish(), 0) << show(t.screen());
    EXPECT_NE(t.screen().find("qbtool pack: waited for another run to finish with a.arc\n"), std::string::npos)
        << show(t.screen());
    // The backup holds the bytes that were under the lock, so the replacement came after the wait
    // and took nothing away from the reader.
    EXPECT_EQ(d.read("a.bak"), "the archive being read");
    EXPECT_EQ(members_of(d.read("a.arc")), (std::vector<std::pair<std::string, std::string>>{{"a.c", "a\n"}}));
}

}  // namespace
