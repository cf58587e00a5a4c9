// qbtool's reading of a tree index, end to end: a tree given back equal in
// paths, bytes, modes, times and link targets; damage anywhere named by its
// path; hostile indexes refused entry by entry with nothing written outside
// the folder; the names that pick paths; list's lines and JSON.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "e2e.h"
#include "qbtool_run.h"
#include "tree_fixture.h"

namespace {

using namespace tsup;

// What a tree holds of one path, as lstat and readlink see it.
struct Seen {
    char kind = '?';    // f, d, l
    std::string bytes;  // a file's bytes, a link's target
    unsigned mode = 0;
    int64_t seconds = 0;
    long nanoseconds = 0;

    // The defaulted comparison covers every field, so one EXPECT_EQ on two Seen values catches a
    // difference in kind, bytes, mode or time, and a field added later is compared without further
    // work here.
    bool operator==(const Seen&) const = default;
};

// gtest uses this to print a mismatch. The files run to 5,000,000 bytes, so the length stands in
// for the bytes: two files of equal length that differ in content alone print the same line. The
// mode is shown in octal, and std::dec sets the stream back before the seconds.
std::ostream& operator<<(std::ostream& o, const Seen& s) {
    return o << s.kind << " mode " << std::oct << s.mode << std::dec << " time " << s.seconds << "." << s.nanoseconds
             << " " << s.bytes.size() << " bytes";
}

// Every path below root (root itself left out), as it is on disk.
std::map<std::string, Seen> tree_at(const fs::path& root) {
    // Keys are paths relative to root, so trees under two different roots, such as src and
    // out/src, can be compared key by key.
    std::map<std::string, Seen> out;
    // By default the iterator does not descend into links to folders. That way a link such as
    // to-folder is one path of its own, and what lies in names is not seen a second time through
    // it.
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        struct stat st;
        // lstat looks at the link itself. stat would give the target's mode and time, and would
        // fail on a link whose target does not exist.
        EXPECT_EQ(::lstat(it->path().c_str(), &st), 0) << it->path();
        Seen s;
        s.mode = st.st_mode & 07777;
        s.seconds = st.st_mtim.tv_sec;
        s.nanoseconds = st.st_mtim.tv_nsec;
        if (S_ISLNK(st.st_mode)) {
            s.kind = 'l';
            s.bytes = fs::read_symlink(it->path()).string();
            s.mode = 0;  // a link's mode is the system's
        } else if (S_ISDIR(st.st_mode)) {
            s.kind = 'd';
        } else {
            s.kind = 'f';
            s.bytes = read_file(it->path());
        }
        // lexically_relative works on the text of the path alone. fs::relative resolves links
        // first, which would file to-file under the name of its target and lose the link from the
        // map.
        out[it->path().lexically_relative(root).string()] = s;
    }
    return out;
}

// Gives p the same access and modification time. AT_SYMLINK_NOFOLLOW makes it apply to a link
// itself: without it a link would pass its time on to its target, and a dangling link would fail.
// The ASSERT leaves only this helper, so a caller runs on after a failure.
void set_time(const fs::path& p, int64_t seconds, long ns) {
    struct timespec t[2] = {{seconds, ns}, {seconds, ns}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), t, AT_SYMLINK_NOFOLLOW), 0) << p;
}

// The items of the tree below root, parents before children, as a walk
// gives them.
std::vector<TreeItem> items_of(const fs::path& root, const std::string& prefix) {
    std::vector<TreeItem> items;
    std::vector<fs::path> all;
    for (const auto& e : fs::recursive_directory_iterator(root)) all.push_back(e.path());
    // A directory is read in no fixed order. Paths compare part by part, so a folder sorts ahead
    // of what it holds (src/names before src/names/upper.c), which gives the parents-first order
    // and the same list on each run.
    std::sort(all.begin(), all.end());
    for (const fs::path& p : all) {
        struct stat st;
        EXPECT_EQ(::lstat(p.c_str(), &st), 0);
        // The branch for files below sets no kind, so this depends on a fresh TreeItem being a
        // file entry.
        TreeItem it;
        // The prefix takes the place of root: with prefix "src", root/names/upper.c becomes
        // src/names/upper.c. The walk does not return root itself, so the list has no entry for
        // "src".
        it.path = prefix + "/" + p.lexically_relative(root).string();
        it.mode = st.st_mode & 07777;
        it.seconds = st.st_mtim.tv_sec;
        it.nanoseconds = static_cast<uint32_t>(st.st_mtim.tv_nsec);
        if (S_ISLNK(st.st_mode)) {
            it.kind = LINK_ENTRY;
            it.bytes = fs::read_symlink(p).string();
        } else if (S_ISDIR(st.st_mode)) {
            it.kind = FOLDER_ENTRY;
        } else {
            it.bytes = read_file(p);
        }
        items.push_back(it);
    }
    return items;
}

// The tree every round trip packs: deep folders, an empty one, names of
// every kind, links of every kind, files at the piece boundaries, modes and
// times with nanoseconds. For the Windows programs no links and no case
// twins (which Windows refuses), and times in its steps of 100 ns.
void make_tree(const fs::path& src) {
    // Decides which names and links the tree gets, and with them the counts that the round trip
    // expects: 15 files and 3 links, or 14 files and no link for the Windows programs.
    bool windows = windows_programs();
    fs::path deep = src;
    // Nests d0 to d19, twenty folders. With empty and names that makes the 22 folders below src
    // that the round trip counts.
    for (int i = 0; i < 20; ++i) deep /= "d" + std::to_string(i);
    fs::create_directories(deep);
    write_file(deep / "bottom.txt", "twenty folders down\n");
    fs::create_directories(src / "empty");
    fs::create_directories(src / "names");
    write_file(src / "names" / "with spaces in it.txt", "spaces\n");
    // The name is spelled in bytes, so it does not depend on the encoding of this source: one
    // two-byte UTF-8 character, a space, then four three-byte ones.
    write_file(src / "names" / "caf\xc3\xa9 \xe3\x83\x95\xe3\x82\xa1\xe3\x82\xa4\xe3\x83\xab.txt", "utf-8\n");
    if (!windows) write_file(src / "names" / "UPPER.C", "upper\n");
    write_file(src / "names" / "upper.c", "lower\n");
    write_file(src / "names" / ".hidden", "dot file\n");
    write_file(src / "sizes0", "");
    write_file(src / "random65520", noise(65520, 1));
    write_file(src / "text65521", text_of(65521));
    write_file(src / "random5000000", noise(5000000, 2));
    write_file(src / "text5000000", text_of(5000000));
    // The last byte is 0x1A, which DOS text files use as an end-of-file mark. It has to come back
    // as an ordinary byte of the file.
    write_file(src / "ends1a.txt", "the end\x1a");
    write_file(src / "private", "mode 600\n");
    fs::permissions(src / "private", fs::perms(0600));
    write_file(src / "run.sh", "#!/bin/sh\n");
    fs::permissions(src / "run.sh", fs::perms(0755));
    write_file(src / "read-only.txt", "mode 444\n");
    if (!windows) {
        // Targets are relative to the folder that holds the link, so these two resolve inside src.
        // The third names nothing that exists, so extract has to make a link without needing its
        // target.
        fs::create_symlink("text65521", src / "to-file");
        fs::create_symlink("names", src / "to-folder");
        fs::create_symlink("nowhere/at/all", src / "dangling");
    }
    // Times with nanoseconds, folders last so that making their entries
    // does not move them.
    int64_t t = 1600000000;
    std::vector<fs::path> all;
    for (const auto& e : fs::recursive_directory_iterator(src)) all.push_back(e.path());
    // Sorting through reverse iterators gives descending order, which places what a folder holds
    // ahead of the folder: src/names/upper.c is handled before src/names.
    std::sort(all.rbegin(), all.rend());
    for (const fs::path& p : all) {
        // Each path gets a time of its own, so times swapped between two paths show up as
        // differences. The first path gets 1600001000 seconds and 123456700 + 1000 = 123457700
        // nanoseconds. Both terms are multiples of 100, which keeps to the Windows step, and the
        // sum stays far below one second.
        t += 1000;
        set_time(p, t, 123456700 + t % 1000000);
    }
    // The write bits go last, once the file has its bytes and its time. Changing the mode does not
    // move the modification time, so the time set in the loop stands.
    fs::permissions(src / "read-only.txt", fs::perms(0444));
}

// The tree comes back equal from an archive whose index is laid out here
// field by field, and from one that qbtool pack made of it.
TEST(QbtoolTreeRoundTrip, EveryPathComesBackEqual) {
    // Two sources for the same tree: the index laid out by the fixture checks the reader
    // independently of the writer, and the one from qbtool pack checks that the two agree. Each
    // pass has its own TempDir, so nothing is left over from the pass before.
    for (bool packed : {false, true}) {
        TempDir d;
        make_tree(d / "src");
        if (packed) {
            auto p = qbtool(d, {"pack", "-q", "t.arc", "src"});
            ASSERT_EQ(p.exit_code, 0) << p.out << p.err;
        } else {
            // items_of lists what lies below src and not src itself, so extract makes that folder
            // on the way to the others and does not count it.
            d.write("t.arc", tree_archive(items_of(d / "src", "src")));
        }
        const char* how = packed ? "packed" : "laid out";

        auto tested = qbtool(d, {"test", "t.arc"});
        EXPECT_EQ(tested.exit_code, 0) << how << "\n" << tested.out << tested.err;
        EXPECT_NE(tested.out.find("no problems found"), std::string::npos) << tested.out;

        auto r = qbtool(d, {"extract", "-d", "out", "t.arc"});
        EXPECT_EQ(r.exit_code, 0) << how << "\n" << r.err;
        EXPECT_EQ(r.err, "") << how;
        // pack records the folder given as an entry too.
        std::string folders = packed ? "23 folders" : "22 folders";
        EXPECT_EQ(r.out, windows_programs() ? "14 files, " + folders + " and 0 links written to out\n"
                                            : "15 files, " + folders + " and 3 links written to out\n")
            << how;
        // tree_at leaves out the root, so the mode and time of src itself are not compared. They
        // could not match for the laid-out archive, which holds no entry for src.
        auto want = tree_at(d / "src");
        auto got = tree_at(d / "out" / "src");
        if (windows_programs()) {
            // The read-only attribute stands for the mode there.
            for (auto* tree : {&want, &got}) {
                // Reduces both trees to what the attribute can carry: a file with no write bit
                // becomes 0444, and everything else becomes 0. So 0600 and 0755 both turn into 0
                // and compare equal, while read-only.txt keeps 0444.
                for (auto& [path, seen] : *tree) seen.mode = seen.kind == 'f' && (seen.mode & 0222) == 0 ? 0444 : 0;
            }
        }
        for (const auto& [path, seen] : want) {
            // find, not operator[], which would insert the missing path into got and so hide the
            // loss from the size check after the loop.
            auto it = got.find(path);
            if (it == got.end()) {
                ADD_FAILURE() << how << ": missing " << path;
            } else {
                EXPECT_EQ(it->second, seen) << how << ": " << path;
            }
        }
        // The loop goes through want alone, so a path that extract made in addition is caught here
        // by the count.
        EXPECT_EQ(got.size(), want.size()) << how;
    }
}

}  // namespace

namespace {

// A small tree: a folder, a compressed file and a stored one.
std::vector<TreeItem> small_tree() {
    // The order matters to the tests that change entries by position: 0 is the folder, 1 is
    // text.txt and 2 is noise.bin. The lengths 3000 and 500 are what the altered lengths 2999 and
    // 499 are set against.
    return {{FOLDER_ENTRY, "src", "", 0755},
            {FILE_ENTRY, "src/text.txt", text_of(3000), 0644},
            {FILE_ENTRY, "src/noise.bin", noise(500, 3), 0600}};
}

// The record of the member named name in archive.
Record record_named(const std::string& archive, const std::string& name) {
    // Gathers the names passed over, so that a failed lookup can say what the archive holds
    // instead.
    std::string names;
    auto records = read_records(archive);
    for (const Record& r : records.value()) {
        if (r.name == name) return r;
        names += " " + r.name;
    }
    ADD_FAILURE() << "no member " << name << " among" << names;
    // The failure is recorded but does not stop the test; the caller goes on with an empty Record.
    return {};
}

TEST(QbtoolTreeDamage, AFlippedBitIsNamedByItsPath) {
    struct Case {
        const char* member;  // whose block gets the flipped bit
        const char* path;
        const char* test_line;
        const char* extract_line;
    };
    const Case cases[] = {
        {"noise.bin", "src/noise.bin",
         "src/noise.bin: the stored data of its member noise.bin is damaged: its CRC-32 is not the index's\n",
         "qbtool extract: src/noise.bin: its bytes are not those the index holds the CRC-32 of; not written\n"},
        {"text.txt", "src/text.txt",
         "src/text.txt: the stored data of its member text.txt is damaged: its CRC-32 is not the index's\n", ""},
    };
    for (const Case& c : cases) {
        TempDir d;
        std::string arc = tree_archive(small_tree());
        Record r = record_named(arc, c.member);
        // Flips one bit in the middle of the member's block. Offset and size come from the
        // directory, so the change lands in the data and leaves the directory entries intact. For
        // the stored noise.bin of 500 bytes it is byte 250 of the block.
        arc[r.offset + r.size / 2] ^= 0x10;
        d.write("t.arc", arc);
        auto tested = qbtool(d, {"test", "t.arc"});
        EXPECT_EQ(tested.exit_code, 1) << c.member;
        EXPECT_NE(tested.out.find(c.test_line), std::string::npos) << tested.out;
        EXPECT_NE(tested.out.find("1 problem found"), std::string::npos) << tested.out;

        auto extracted = qbtool(d, {"extract", "-d", "out", "t.arc"});
        EXPECT_EQ(extracted.exit_code, 1) << c.member;
        // A compressed block with a flipped bit may fail to expand, or expand
        // to other bytes: either way the file is named and not written.
        EXPECT_NE(extracted.err.find(std::string("qbtool extract: ") + c.path + ": "), std::string::npos)
            << extracted.err;
        // An empty extract_line marks a case whose exact message is not fixed; for it the prefix
        // with the path, checked above, has to do.
        if (*c.extract_line) {
            EXPECT_EQ(extracted.err, c.extract_line);
        }
        EXPECT_FALSE(fs::exists(d / "out" / c.path)) << c.path;
        // Exactly the damaged file is absent: damage in one member must not keep the other file
        // from being written.
        EXPECT_EQ(fs::exists(d / "out/src/noise.bin"), std::string(c.member) != "noise.bin");
        EXPECT_EQ(fs::exists(d / "out/src/text.txt"), std::string(c.member) != "text.txt");
    }
}

// Everything in d but the archive and out, where nothing may be written.
std::vector<std::string> outside_out(const TempDir& d) {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(d.path())) {
        std::string rel = e.path().lexically_relative(d.path()).string();
        // rfind with position 0 tests for a prefix. The slash belongs to it: a stray file named
        // outside.txt begins with "out" but not with "out/", so it is reported.
        if (rel != "t.arc" && rel != "out" && rel.rfind("out/", 0) != 0) out.push_back(rel);
    }
    return out;
}

TEST(QbtoolTreeHostile, EachEntryRefusedByNameAndNothingWrittenOutside) {
    struct Case {
        const char* what;
        void (*change)(TreeParts* p, const fs::path& dir);
        const char* line;  // the line of standard error expected among the others
    };
    // Each change alters a valid index in one respect, by position in small_tree: entry 1 is
    // src/text.txt and entry 2 is src/noise.bin. Lambdas without captures convert to the plain
    // function pointer, so the folder comes in as an argument. The path with a NUL is built with
    // its length, 13, because a string made from the literal alone would end at "src/te".
    const Case cases[] = {
        {"a .. part", [](TreeParts* p, const fs::path&) { p->entries[1].path = "src/../../escaped.txt"; },
         "src/../../escaped.txt: a path that is empty, absolute, or holds an empty, \".\" or \"..\" part or a NUL; "
         "not written"},
        {"an absolute path",
         [](TreeParts* p, const fs::path& dir) { p->entries[1].path = (dir / "escaped.txt").string(); },
         "escaped.txt: a path that is empty, absolute"},
        {"an empty part", [](TreeParts* p, const fs::path&) { p->entries[1].path = "src//text.txt"; },
         "src//text.txt: a path that is empty, absolute"},
        {"a NUL", [](TreeParts* p, const fs::path&) { p->entries[1].path = std::string("src/te\0xt.txt", 13); },
         "src/te: a path that is empty, absolute"},
        {"a file through a link of the index",
         [](TreeParts* p, const fs::path& dir) { through_index_link(p, 1, dir.string()); },
         "src/out/escaped.txt: a path through a file or link of the index; not written"},
        {"a path given twice", [](TreeParts* p, const fs::path&) { p->entries[2].path = "src/text.txt"; },
         "src/text.txt: a path given twice; not written"},
        {"overlapping members",
         [](TreeParts* p, const fs::path&) {
             // Points noise.bin at the member of text.txt. The length is copied too, so that it
             // agrees with that member and the entry is refused for the sharing, not for its
             // length. Sharing as such is allowed between files of the same bytes.
             p->entries[2].first = p->entries[1].first;
             p->entries[2].length = p->entries[1].length;
         },
         "src/noise.bin: members shared with a different file; not written"},
        {"a length its members do not hold", [](TreeParts* p, const fs::path&) { p->entries[2].length = 499; },
         "src/noise.bin: a length that disagrees with its members; not written"},
        {"a length a compressed member does not expand to",
         [](TreeParts* p, const fs::path&) { p->entries[1].length = 2999; },
         "src/text.txt: a member of it expands to another length than its place in the file; not written"},
        {"more entries claimed than held", [](TreeParts* p, const fs::path&) { p->claimed_entries = 4; },
         "qbtool extract: t.arc: the tree index claims more entries or members than it holds; its members are "
         "taken as they are"},
    };
    for (const Case& c : cases) {
        TempDir d;
        TreeParts p = tree_parts(small_tree());
        c.change(&p, d.path());
        // The stream is laid out after the change, so the archive holds the altered index as a
        // writer would have stored it.
        d.write("t.arc", tree_archive_of(p, index_stream(p)));
        auto r = qbtool(d, {"extract", "-d", "out", "t.arc"});
        EXPECT_EQ(r.exit_code, 1) << c.what << "\n" << r.err;
        EXPECT_NE(r.err.find(c.line), std::string::npos) << c.what << ": " << r.err;
        // Followed from out, src/../../escaped.txt leads to escaped.txt beside t.arc, and the
        // absolute path of the second case names the same place. A file written there would appear
        // in this list.
        EXPECT_EQ(outside_out(d), std::vector<std::string>{}) << c.what;
        // outside_out sees nothing above the temporary folder, so the root of the file system is
        // looked at separately.
        EXPECT_FALSE(fs::exists("/escaped.txt"));
    }
}

TEST(QbtoolTreeHostile, ATruncatedIndexIsRefusedWhole) {
    TempDir d;
    TreeParts p = tree_parts(small_tree());
    std::string stream = index_stream(p);
    // The member that holds the index ends 7 bytes early. Unlike a bad entry, which costs one
    // path, this gives up the whole index, and extract falls back to the members.
    d.write("t.arc", tree_archive_of(p, stream.substr(0, stream.size() - 7)));
    auto r = qbtool(d, {"extract", "-d", "out", "t.arc"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err,
              "qbtool extract: t.arc: a member of the tree index has the wrong length; its members are taken as "
              "they are\n");
    EXPECT_EQ(outside_out(d), std::vector<std::string>{});
    // The members, flat, as an archive without a tree gives them.
    EXPECT_EQ(files_in(d / "out"), (std::vector<std::string>{"noise.bin", "text.txt", "~qbtree.000"}));
}

}  // namespace

namespace {

// A tree for the names that pick paths: two main.c in different folders, a
// header, an empty folder and a link (by default only where the programs
// make links).
std::vector<TreeItem> picked_tree(bool with_link = !windows_programs()) {
    // Positions are used by other tests: entry 5 is src/c/main.c, whose 70,000 bytes take two
    // members. Modification times and nanoseconds differ between most entries, so fields taken
    // from a wrong entry do not go unnoticed.
    std::vector<TreeItem> items = {{FOLDER_ENTRY, "src", "", 0755, 1700000000, 5},
                                   {FOLDER_ENTRY, "src/a", "", 0755, 1700000000, 6},
                                   {FILE_ENTRY, "src/a/main.c", "int main;\n", 0644, 1700000001, 7},
                                   {FILE_ENTRY, "src/a/util.h", "#define U\n", 0644, 1700000002, 8},
                                   {FOLDER_ENTRY, "src/c", "", 0700, 1700000003, 9},
                                   {FILE_ENTRY, "src/c/main.c", text_of(70000), 0755, 1700000004, 10},
                                   {FOLDER_ENTRY, "src/empty", "", 0755, 1700000005, 11}};
    // The link goes last, so the positions of the other entries are the same with it and without
    // it.
    if (with_link) items.push_back({LINK_ENTRY, "src/l", "a/main.c", 0777, 1700000006, 12});
    return items;
}

// The paths of a case's list that the programs make: no link on Windows.
std::vector<std::string> made_here(std::vector<std::string> paths) {
    if (windows_programs()) paths.erase(std::remove(paths.begin(), paths.end(), "src/l"), paths.end());
    return paths;
}

// The paths below out, sorted, folders with a trailing '/'.
std::vector<std::string> paths_below(const fs::path& out) {
    std::vector<std::string> v;
    // An extract that picks nothing may leave no out folder at all, and iterating over a missing
    // folder would throw. An empty list is the answer for both.
    if (!fs::exists(out)) return v;
    for (const auto& e : fs::recursive_directory_iterator(out)) {
        // is_directory follows links, so the second test keeps a link to a folder from getting the
        // slash of a real folder.
        v.push_back(e.path().lexically_relative(out).string() + (e.is_directory() && !e.is_symlink() ? "/" : ""));
    }
    std::sort(v.begin(), v.end());
    return v;
}

TEST(QbtoolTreeNames, PathsFoldersAndPatternsPickWhatIsExtractedAndListed) {
    struct Case {
        std::vector<std::string> names;
        std::vector<std::string> listed;     // the entries picked
        std::vector<std::string> extracted;  // and the folders made on the way to them
    };
    // A name with no wildcard is a full path from the top, so "l" and "main.c" pick nothing. A
    // pattern without a slash is matched against the last part of each path: "?" matches a, c and
    // l, and the two folders bring what they hold. extracted adds the parents that had to be made,
    // such as src/, which listed leaves out.
    const Case cases[] = {
        {{"src/a/main.c"}, {"src/a/main.c"}, {"src/", "src/a/", "src/a/main.c"}},
        {{"src/c"}, {"src/c/", "src/c/main.c"}, {"src/", "src/c/", "src/c/main.c"}},
        {{"src/c/"}, {"src/c/", "src/c/main.c"}, {"src/", "src/c/", "src/c/main.c"}},
        {{"main.c"}, {}, {}},  // a path, not a pattern: there is no main.c at the top
        {{"main.[ch]"}, {"src/a/main.c", "src/c/main.c"}, {"src/", "src/a/", "src/a/main.c", "src/c/", "src/c/main.c"}},
        {{"*.h", "src/empty"}, {"src/a/util.h", "src/empty/"}, {"src/", "src/a/", "src/a/util.h", "src/empty/"}},
        {{"src/*/main.c"},
         {"src/a/main.c", "src/c/main.c"},
         {"src/", "src/a/", "src/a/main.c", "src/c/", "src/c/main.c"}},
        {{"src/e*"}, {"src/empty/"}, {"src/", "src/empty/"}},
        {{"l"}, {}, {}},
        {{"src/l"}, {"src/l"}, {"src/", "src/l"}},
        {{"?"},
         {"src/a/", "src/a/main.c", "src/a/util.h", "src/c/", "src/c/main.c", "src/l"},
         {"src/", "src/a/", "src/a/main.c", "src/a/util.h", "src/c/", "src/c/main.c", "src/l"}},
    };
    for (const Case& c : cases) {
        TempDir d;
        d.write("t.arc", tree_archive(picked_tree()));
        std::string joined;
        for (const auto& n : c.names) joined += n + " ";
        // made_here empties the list of the case that picks src/l alone. The second condition
        // keeps the cases meant to pick nothing from being skipped too.
        if (made_here(c.listed).empty() && !c.listed.empty()) continue;  // a link alone, not made here
        std::vector<std::string> args = {"extract", "-d", "out", "t.arc"};
        args.insert(args.end(), c.names.begin(), c.names.end());
        auto r = qbtool(d, args);
        EXPECT_EQ(paths_below(d / "out"), made_here(c.extracted)) << joined;
        EXPECT_EQ(r.exit_code, c.extracted.empty() ? 1 : 0) << joined << r.err;
        // The cases that pick nothing have one name each, so names[0] is the name the message has
        // to give.
        if (c.extracted.empty()) {
            EXPECT_EQ(r.err, "qbtool extract: " + c.names[0] + ": no such path in t.arc\n") << joined;
        }
        std::vector<std::string> list_args = {"list", "--json", "t.arc"};
        list_args.insert(list_args.end(), c.names.begin(), c.names.end());
        auto listed = qbtool(d, list_args);
        std::vector<std::string> paths;
        for (auto& o : parse_json_lines(listed.out)) {
            // parse_json_lines marks string values with a leading "s:", which substr(2) takes off.
            // Objects without a path describe members and are passed over.
            if (o.count("path")) paths.push_back(o["path"].substr(2) + (o["kind"] == "s:folder" ? "/" : ""));
        }
        std::sort(paths.begin(), paths.end());
        EXPECT_EQ(paths, made_here(c.listed)) << joined;
        EXPECT_EQ(listed.exit_code, c.listed.empty() ? 1 : 0) << joined;
    }
}

// n with a comma between groups of three digits.
std::string grouped(uint64_t n) {
    std::string s = std::to_string(n);
    // Works from the right, so an insertion does not shift the places still to come: 1234567
    // becomes 1234,567 and then 1,234,567. The index is signed because it runs below zero; for
    // 70000 it goes from 2 to -1 and the loop ends.
    for (int at = static_cast<int>(s.size()) - 3; at > 0; at -= 3) s.insert(static_cast<size_t>(at), ",");
    return s;
}

TEST(QbtoolTreeList, OneLinePerPathThenTheTotals) {
    TempDir d;
    std::string arc = tree_archive(picked_tree(true));
    d.write("t.arc", arc);
    // The stored size of the 70,000 bytes is the codec's: taken from the records.
    uint64_t stored = record_named(arc, "main0000.~c").size + record_named(arc, "main0001.~c").size;
    char big[128], total[128];
    // The ratio is the share saved, cut to a whole number: 35,000 bytes stored of 70,000 would
    // give 50%. The subtraction is unsigned, so it needs the stored size to be no larger than the
    // length.
    std::snprintf(big, sizeof big, "file           70,000  %13s  %4d%%  2023-11-14 22:13:24  0755  src/c/main.c\n",
                  grouped(stored).c_str(), static_cast<int>((70000 - stored) * 100 / 70000));
    // The totals are the big file plus the two small ones, which are stored as they are at 10
    // bytes each: 70,000 + 20 in length and stored + 20 in the archive. Folders and the link add
    // nothing.
    std::snprintf(total, sizeof total,
                  "               70,020  %13s  %4d%%                             3 files, 4 "
                  "folders, 1 link\n",
                  grouped(stored + 20).c_str(), static_cast<int>((70020 - stored - 20) * 100 / 70020));
    expect_run(qbtool(d, {"list", "t.arc"}), 0,
               std::string("Kind           Length         Stored  Ratio  Modified (UTC)       Mode  Path\n"
                           "folder                                       2023-11-14 22:13:20  0755  src\n"
                           "folder                                       2023-11-14 22:13:20  0755  src/a\n"
                           "file               10             10     0%  2023-11-14 22:13:21  0644  src/a/main.c\n"
                           "file               10             10     0%  2023-11-14 22:13:22  0644  src/a/util.h\n"
                           "folder                                       2023-11-14 22:13:23  0700  src/c\n") +
                   big +
                   "folder                                       2023-11-14 22:13:25  0755  src/empty\n"
                   "link                                         2023-11-14 22:13:26  0777  src/l -> a/main.c\n" +
                   total,
               "");
}

TEST(QbtoolTreeList, JsonCarriesEveryFieldOfTheIndex) {
    TempDir d;
    std::vector<TreeItem> items = picked_tree(true);
    // A time before 1970: -1 second plus 999,999,999 nanoseconds is one nanosecond before the
    // epoch. Seconds must be read as signed, and the nanoseconds count forward from them.
    items.push_back({FILE_ENTRY, "src/caf\xc3\xa9.txt", "utf-8", 0600, -1, 999999999});
    // The bytes E9 here are not valid UTF-8, so the path has to be carried as raw bytes. The time
    // lies beyond what a signed 32-bit count of seconds can hold.
    items.push_back({FILE_ENTRY, "src/\xe9t\xe9.txt", "latin-1", 0640, 4102444800, 0});
    d.write("t.arc", tree_archive(items));
    auto r = qbtool(d, {"list", "--json", "t.arc"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    auto objects = parse_json_lines(r.out);
    std::vector<JsonObject> entries, members;
    // Entries have a path and members do not, which sorts the two kinds of object that share the
    // output.
    for (auto& o : objects) (o.count("path") ? entries : members).push_back(o);
    ASSERT_EQ(entries.size(), items.size()) << r.err;
    for (size_t i = 0; i < items.size(); ++i) {
        JsonObject& o = entries[i];
        // Compares the bytes of the name whichever way the JSON encodes it, so the UTF-8 and the
        // Latin-1 path pass through the same check.
        EXPECT_EQ(json_name_bytes(o, "path"), items[i].path) << i;
        EXPECT_EQ(o["kind"], std::string("s:") + (items[i].kind == FILE_ENTRY     ? "file"
                                                  : items[i].kind == FOLDER_ENTRY ? "folder"
                                                                                  : "link"));
        // JSON carries the mode as a decimal number: 0755 appears as 493.
        EXPECT_EQ(o["mode"], std::to_string(items[i].mode)) << i;
        EXPECT_EQ(o["mtime"], std::to_string(items[i].seconds)) << i;
        EXPECT_EQ(o["mtime_ns"], std::to_string(items[i].nanoseconds)) << i;
        // Length and CRC-32 belong to files. A link gives 0 for both, although it has a target,
        // and so does a folder.
        EXPECT_EQ(o["length"], std::to_string(items[i].kind == FILE_ENTRY ? items[i].bytes.size() : 0)) << i;
        EXPECT_EQ(o["crc32"], std::to_string(items[i].kind == FILE_ENTRY ? crc32_of(items[i].bytes) : 0)) << i;
        EXPECT_EQ(o["whole"], "true");
        EXPECT_EQ(o["problem"], "null");
        if (items[i].kind == LINK_ENTRY) {
            EXPECT_EQ(json_name_bytes(o, "target"), items[i].bytes);
        }
    }
    // picked_tree(true) fills positions 0 to 7, so the two paths added above are 8 and 9.
    EXPECT_EQ(entries[8]["path_encoding"], "s:utf-8");
    EXPECT_EQ(entries[9]["path_encoding"], "s:bytes");
    EXPECT_EQ(entries[5]["members"], "2");
    // One object per member of the table: 70,000 bytes are two pieces.
    ASSERT_EQ(members.size(), 6u);
    EXPECT_EQ(members[2]["name"], "s:main0000.~c");
    EXPECT_EQ(members[3]["name"], "s:main0001.~c");
    // An entry points into the member table by number. main.c and util.h take places 0 and 1, so
    // the run of src/c/main.c begins at place 2.
    EXPECT_EQ(members[2]["member"], entries[5]["first_member"]);
    for (auto& m : members) EXPECT_NE(m["record"], "null");
}

TEST(QbtoolTreeExtract, StdoutWritesTheFilesInIndexOrder) {
    TempDir d;
    d.write("t.arc", tree_archive(picked_tree()));
    auto r = qbtool(d, {"extract", "--stdout", "t.arc"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // The contents follow one another with nothing between them; folders and the link print
    // nothing.
    EXPECT_EQ(r.out, "int main;\n#define U\n" + text_of(70000));
    EXPECT_EQ(files_in(d.path()), std::vector<std::string>{"t.arc"});
}

TEST(QbtoolTreeExtract, FlatWritesTheMembersUnderTheirOwnNames) {
    TempDir d;
    d.write("t.arc", tree_archive(picked_tree()));
    auto r = qbtool(d, {"extract", "--flat", "-d", "out", "t.arc"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // The second main.c is in two pieces with names of their own, so it does not collide with the
    // first in the one folder. The index comes out as a member too.
    EXPECT_EQ(files_in(d / "out"),
              (std::vector<std::string>{"main.c", "main0000.~c", "main0001.~c", "util.h", "~qbtree.000"}));
}

TEST(QbtoolTreeExtract, MembersOutsideTheTreeAreWrittenFlatAndMissingOnesNamed) {
    TempDir d;
    TreeParts p = tree_parts(picked_tree());
    // One member the index does not hold; util.h's member gone.
    p.members.push_back({"extra.txt", "not in the tree\n", 0});
    // Place 1 is the member of util.h. The append above goes to the end and does not shift it. The
    // table in p still names the member, so the index refers to something the archive no longer
    // holds.
    p.members.erase(p.members.begin() + 1);
    d.write("t.arc", tree_archive_of(p, index_stream(p)));
    auto r = qbtool(d, {"extract", "-d", "out", "t.arc"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "qbtool extract: src/a/util.h: its members are gone from the archive; not written\n");
    EXPECT_EQ(r.out, std::string("extra.txt: a member the tree index does not hold; written as extra.txt\n") +
                         (windows_programs()
                              ? "2 files, 4 folders and 0 links written to out, with 1 member outside the tree\n"
                              : "2 files, 4 folders and 1 link written to out, with 1 member outside the tree\n"));
    EXPECT_EQ(paths_below(d / "out"), made_here({"extra.txt", "src/", "src/a/", "src/a/main.c", "src/c/",
                                                 "src/c/main.c", "src/empty/", "src/l"}));
    auto tested = qbtool(d, {"test", "t.arc"});
    EXPECT_EQ(tested.exit_code, 1);
    EXPECT_NE(tested.out.find("src/a/util.h: its members are gone from the archive\n"), std::string::npos)
        << tested.out;
}

TEST(QbtoolTreeExtract, ExistingFilesKeptUnlessForcedAndLinksOnTheWayNeverFollowed) {
    TempDir d;
    d.write("t.arc", tree_archive(picked_tree()));
    fs::create_directories(d / "out/src/a");
    d.write("out/src/a/main.c", "mine\n");
    fs::create_directories(d / "elsewhere");
    // Puts a link where the archive has the folder src/c. If extract followed it, main.c would
    // land in elsewhere, which is checked to be empty below.
    fs::create_symlink(d / "elsewhere", d / "out/src/c");
    auto r = qbtool(d, {"extract", "-d", "out", "t.arc"});
    EXPECT_EQ(r.exit_code, 1);
    // The line for the folder src/c comes before the one for src/a/main.c, although the index
    // holds them the other way round: folders are dealt with ahead of files.
    EXPECT_EQ(r.err,
              "qbtool extract: src/c: src/c is a symbolic link, never followed; not written\n"
              "qbtool extract: src/a/main.c: the file exists; not overwritten (--force overwrites it)\n"
              "qbtool extract: src/c/main.c: src/c is a symbolic link, never followed; not written\n");
    EXPECT_EQ(d.read("out/src/a/main.c"), "mine\n");
    EXPECT_TRUE(fs::is_empty(d / "elsewhere"));
    // Picks src/a alone, since src/c is still a link and --force is tried here on an existing
    // file, not on links.
    auto forced = qbtool(d, {"extract", "--force", "-d", "out", "t.arc", "src/a"});
    EXPECT_EQ(forced.exit_code, 0) << forced.err;
    EXPECT_EQ(d.read("out/src/a/main.c"), "int main;\n");
}

}  // namespace

namespace {

TEST(QbtoolTreeNames, PathsWindowsReadsOtherwiseAreRefusedThereAndOrdinaryHere) {
    struct Case {
        const char* path;
        const char* why;  // the Windows programs' reason
    };
    // The cases go into the archive in this order, and the expected lines for Windows are built in
    // the same order, so the two have to be kept in step.
    const Case cases[] = {
        {"src/back\\slash.txt", "a '\\' in a name, which Windows takes as a separator"},
        {"src/c:stream.txt", "a ':' in a name, which Windows takes as a drive or a stream of the file"},
        {"src/less<than.txt", "a character Windows forbids in names"},
        {"src/what?.txt", "a character Windows forbids in names"},
        {"src/star*.txt", "a character Windows forbids in names"},
        {"src/pipe|.txt", "a character Windows forbids in names"},
        {"src/quote\".txt", "a character Windows forbids in names"},
        {"src/ctrl\x01.txt", "a character Windows forbids in names"},
        // Device names, as folders and as files: a file's member is named as
        // no system's device, so the index stands and only the path is
        // refused.
        {"src/CON/inside.txt", "a device name of Windows"},
        {"src/nul.txt/inside.txt", "a device name of Windows"},
        {"src/Aux.c/inside.txt", "a device name of Windows"},
        {"src/COM1/inside.txt", "a device name of Windows"},
        {"src/lpt9.log/inside.txt", "a device name of Windows"},
        {"src/prn/inside.txt", "a device name of Windows"},
        {"src/con.h", "a device name of Windows"},
        {"src/NUL", "a device name of Windows"},
        {"src/aux.txt", "a device name of Windows"},
        {"src/com9.c", "a device name of Windows"},
        {"src/Lpt1", "a device name of Windows"},
        {"src/dot.", "a name ending in a dot or a space, which Windows drops"},
        {"src/space ", "a name ending in a dot or a space, which Windows drops"},
    };
    TempDir d;
    // clock$.c is a device's name on DOS only: an ordinary file here and on
    // Windows.
    std::vector<TreeItem> items = {{FOLDER_ENTRY, "src", "", 0755},
                                   {FILE_ENTRY, "src/Case.txt", "the first\n"},
                                   {FILE_ENTRY, "src/case.txt", "the second\n"},
                                   {FILE_ENTRY, "src/clock$.c", "DOS's clock\n"}};
    // The content names its path, so a file written under another's name is noticed. No folder
    // entries are added for paths such as src/CON/inside.txt; extract has to make those folders
    // itself.
    for (const Case& c : cases) items.push_back({FILE_ENTRY, c.path, std::string("bytes of ") + c.path});
    d.write("t.arc", tree_archive(items));
    auto r = qbtool(d, {"extract", "-d", "out", "t.arc"});
    if (!windows_programs()) {
        // Ordinary names on the host: every one written as it is.
        EXPECT_EQ(r.exit_code, 0) << r.err;
        for (const TreeItem& it : items) {
            if (it.kind == FILE_ENTRY) {
                EXPECT_EQ(read_file(d / "out" / it.path), it.bytes) << it.path;
            }
        }
        return;
    }
    EXPECT_EQ(r.exit_code, 1);
    // src/case.txt stands ahead of the cases in the index, so its line comes first. src/Case.txt,
    // the earlier of the two, is the one that is written.
    std::string want =
        "qbtool extract: src/case.txt: differs only in case from src/Case.txt, which this system takes for it; not "
        "written\n";
    for (const Case& c : cases) {
        std::string shown;
        // Builds the path as the message shows it: a backslash becomes the four characters \x5c
        // and the control byte becomes \x01, while the other characters stand as they are.
        for (const char* p = c.path; *p; ++p) {
            shown += *p == '\\' ? std::string("\\x5c") : *p == '\x01' ? std::string("\\x01") : std::string(1, *p);
        }
        want += "qbtool extract: " + shown + ": " + c.why + "; not written\n";
    }
    EXPECT_EQ(r.err, want);
    // No folder is left for a refused path either: src/CON and the like are absent.
    EXPECT_EQ(paths_below(d / "out"), (std::vector<std::string>{"src/", "src/Case.txt", "src/clock$.c"}));
    EXPECT_EQ(d.read("out/src/Case.txt"), "the first\n");
    EXPECT_EQ(d.read("out/src/clock$.c"), "DOS's clock\n");
    EXPECT_EQ(outside_out(d), std::vector<std::string>{});
}

// An archive packed on Linux before member names kept clear of devices: its
// table names a member con.h. Every target reads the index; where con.h is
// a device, the tree extract refuses that path alone.
TEST(QbtoolTreeNames, AMemberNamedAsADeviceStillReadsAsATree) {
    TempDir d;
    TreeParts p = tree_parts({{FOLDER_ENTRY, "src", "", 0755},
                              {FILE_ENTRY, "src/con.h", "#define CON 1\n"},
                              {FILE_ENTRY, "src/main.c", "int main;\n"}});
    // Makes sure that place 0 is the member of src/con.h and that the fixture has renamed it,
    // before the next line puts the device name back.
    ASSERT_EQ(p.table[0].name, "con0000.~h");
    // Both names change together. The index finds a member by its name, so changing one alone
    // would make the file's member count as gone.
    p.table[0].name = p.members[0].name = "con.h";
    d.write("t.arc", tree_archive_of(p, index_stream(p)));
    auto tested = qbtool(d, {"test", "t.arc"});
    EXPECT_EQ(tested.exit_code, 0) << tested.out << tested.err;
    auto r = qbtool(d, {"extract", "-d", "out", "t.arc"});
    if (!windows_programs()) {
        expect_run(r, 0, "2 files, 1 folder and 0 links written to out\n", "");
        EXPECT_EQ(d.read("out/src/con.h"), "#define CON 1\n");
    } else {
        expect_run(r, 1, "1 file, 1 folder and 0 links written to out\n",
                   "qbtool extract: src/con.h: a device name of Windows; not written\n");
        EXPECT_EQ(paths_below(d / "out"), (std::vector<std::string>{"src/", "src/main.c"}));
    }
    EXPECT_EQ(d.read("out/src/main.c"), "int main;\n");
}

}  // namespace

namespace {

// quilbox changes an archive with a tree as any archive: its update, quick
// update, delete and rename rebuild it and move its blocks. What the index
// still matches comes back as a tree; members it does not hold come back
// flat with a line; paths whose members are gone are named.
TEST(QbtoolTreeAfterQuilbox, WhatStillMatchesComesBackAndTheRestIsNamed) {
    TempDir d;
    // Built without the link, so the expected counts are the same for the Windows programs.
    d.write("t.arc", tree_archive(picked_tree(false)));
    d.write("new.txt", "added by quilbox -u\n");
    d.write("quick.txt", "added by quilbox -t\n");
    // The runs build on each other, each rewriting the archive the one before left. Deleting
    // util.h takes away a whole file; renaming main0001.~c breaks the two-member run of
    // src/c/main.c, though its data is still there under another name.
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"-uq", "t.arc", "new.txt"},
                                               {"-dq", "t.arc", "util.h"},
                                               {"-tq", "t.arc", "quick.txt"},
                                               {"-vq", "t.arc", "main0001.~c", "main0001.zz"}}) {
        auto r = quilbox(d, args);
        ASSERT_EQ(r.exit_code, 0) << args[0] << ": " << r.out << r.err;
    }
    auto listed = quilbox(d, {"-l", "t.arc"});
    EXPECT_EQ(listed.exit_code, 0) << listed.out;
    auto tested = qbtool(d, {"test", "t.arc"});
    EXPECT_EQ(tested.exit_code, 1);
    EXPECT_NE(tested.out.find("src/a/util.h: its members are gone from the archive\n"), std::string::npos)
        << tested.out;
    EXPECT_NE(tested.out.find("src/c/main.c: its members are gone from the archive\n"), std::string::npos)
        << tested.out;
    // The two files with missing members are the problems. The three members outside the tree are
    // not counted as such.
    EXPECT_NE(tested.out.find("2 problems found"), std::string::npos) << tested.out;

    auto r = qbtool(d, {"extract", "-d", "out", "t.arc"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err,
              "qbtool extract: src/a/util.h: its members are gone from the archive; not written\n"
              "qbtool extract: src/c/main.c: its members are gone from the archive; not written\n");
    // main0000.~c is not among the flat members: the index still holds it as the first piece of
    // src/c/main.c, so it is not written by itself even though that file cannot be put together.
    EXPECT_EQ(r.out,
              "main0001.zz: a member the tree index does not hold; written as main0001.zz\n"
              "new.txt: a member the tree index does not hold; written as new.txt\n"
              "quick.txt: a member the tree index does not hold; written as quick.txt\n"
              "1 file, 4 folders and 0 links written to out, with 3 members outside the tree\n");
    // src/c/ is made although its one file was refused, because the folder has an entry of its
    // own.
    EXPECT_EQ(paths_below(d / "out"), (std::vector<std::string>{"main0001.zz", "new.txt", "quick.txt", "src/", "src/a/",
                                                                "src/a/main.c", "src/c/", "src/empty/"}));
    EXPECT_EQ(d.read("out/src/a/main.c"), "int main;\n");
    EXPECT_EQ(d.read("out/new.txt"), "added by quilbox -u\n");
}

}  // namespace
