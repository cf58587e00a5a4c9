// qbtool pack, add and delete with the tree index, through the built
// program: what the index records (read back through the library's reader),
// which members hold it, what pack over its own archive keeps, and runs
// that overlap on one archive.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "archive/format/archive.h"
#include "archive/format/tree_index.h"
#include "archive_fixture.h"
#include "e2e.h"
#include "platform/files.h"
#include "qbtool_run.h"

namespace {

using namespace tsup;

// One entry of an archive's index, as the library reads it back.
struct Entry {
    char kind;  // 'f' file, 'd' folder, 'l' link
    std::string path;
    std::vector<std::string> members;  // the names of its run
    std::string target;
    uint16_t mode = 0;
    int64_t mtime_s = 0;
    uint32_t mtime_ns = 0;
    uint64_t length = 0;

    bool operator==(const Entry&) const = default;
};

std::ostream& operator<<(std::ostream& o, const Entry& e) {
    o << e.kind << " " << e.path << " [";
    for (const auto& m : e.members) o << m << " ";
    return o << "] " << e.target << " " << std::oct << e.mode << std::dec << " " << e.mtime_s << "." << e.mtime_ns
             << " " << e.length;
}

std::vector<Entry> index_of(const fs::path& archive) {
    std::vector<Entry> out;
    plat::File* f = plat::file_open(archive.c_str(), plat::OpenMode::read);
    EXPECT_NE(f, nullptr) << archive;
    if (!f) return out;
    uint32_t fill = 0;
    uint32_t length = 0;
    EXPECT_EQ(qb::detect_layout(f, &fill), qb::Layout::current);
    EXPECT_TRUE(plat::file_length(f, &length));
    qb::TreeIndex index;
    bool none = true;
    EXPECT_EQ(qb::load_tree_index(f, length, fill, &index, &none), qb::IndexError::ok);
    EXPECT_FALSE(none) << "no index in " << archive;
    for (uint32_t i = 0; i < index.entry_count; ++i) {
        const qb::IndexEntry& e = index.entry(i);
        EXPECT_EQ(e.problem, qb::EntryProblem::none) << i;
        Entry x;
        x.kind = e.kind == qb::EntryKind::file ? 'f' : e.kind == qb::EntryKind::folder ? 'd' : 'l';
        x.path.assign(reinterpret_cast<const char*>(e.path), e.path_bytes);
        x.target.assign(reinterpret_cast<const char*>(e.target), e.target_bytes);
        for (uint16_t k = 0; k < e.members; ++k) x.members.push_back(index.member(e.first_member + k).name);
        x.mode = e.mode;
        x.mtime_s = e.mtime_s;
        x.mtime_ns = e.mtime_ns;
        x.length = e.length;
        out.push_back(x);
    }
    qb::release_tree_index(&index);
    plat::file_close(f);
    return out;
}

// The entry the index should hold for path under the folder d, with members as given.
Entry entry_for(const TempDir& d, const std::string& path, std::vector<std::string> members = {}) {
    struct stat st;
    EXPECT_EQ(lstat((d / path).c_str(), &st), 0) << path;
    Entry e;
    e.kind = S_ISDIR(st.st_mode) ? 'd' : S_ISLNK(st.st_mode) ? 'l' : 'f';
    e.path = path;
    e.members = std::move(members);
    e.mode = static_cast<uint16_t>(st.st_mode & 07777);
    e.mtime_s = st.st_mtim.tv_sec;
    e.mtime_ns = static_cast<uint32_t>(st.st_mtim.tv_nsec);
    if (e.kind == 'f') e.length = static_cast<uint64_t>(st.st_size);
    if (e.kind == 'l') e.target = fs::read_symlink(d / path).string();
    return e;
}

// Sets a file's time to the given seconds and nanoseconds.
void set_time(const fs::path& p, int64_t s, long ns) {
    struct timespec t[2] = {{static_cast<time_t>(s), ns}, {static_cast<time_t>(s), ns}};
    ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), t, AT_SYMLINK_NOFOLLOW), 0) << p;
}

std::vector<Record> records_of(const std::string& archive) {
    auto r = read_records(archive, true);
    EXPECT_TRUE(r) << "not an archive";
    return r ? *r : std::vector<Record>{};
}

const Record* record_named(const std::vector<Record>& recs, const std::string& name) {
    for (const Record& r : recs) {
        if (r.name == name) return &r;
    }
    return nullptr;
}

// The lines of out that end with the given text.
std::vector<std::string> lines_ending(const std::string& out, const std::string& end) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < out.size()) {
        size_t nl = out.find('\n', at);
        std::string line = out.substr(at, nl - at);
        at = nl == std::string::npos ? out.size() : nl + 1;
        if (line.size() >= end.size() && line.compare(line.size() - end.size(), end.size(), end) == 0)
            lines.push_back(line);
    }
    return lines;
}

// A small tree of every kind of entry: text that compresses only in a
// buffer that does not wrap, a file of two pieces, two files of the same
// bytes, an empty file and folder, a link and a folder below.
void write_tree(const TempDir& d) {
    d.write("tree/a.txt", text_of(50000));
    d.write("tree/big.bin", noise(qb::PIECE_BYTES + 1));
    d.write("tree/copy.txt", text_of(50000));
    d.write("tree/zero.c", "");
    d.write("tree/sub/x.c", "int x;\n");
    fs::create_directory(d / "tree/empty");
    ASSERT_EQ(symlink("a.txt", (d / "tree/link").c_str()), 0);
    ASSERT_EQ(chmod((d / "tree/sub/x.c").c_str(), 0755), 0);
    ASSERT_EQ(chmod((d / "tree/a.txt").c_str(), 0600), 0);
    set_time(d / "tree/a.txt", 1700000000, 123456789);
}

TEST(QbtoolTreePack, TheIndexRecordsEveryEntryAndTheMembersHoldEveryFile) {
    TempDir d;
    write_tree(d);
    expect_run(qbtool(d, {"pack", "t.arc", "tree"}), 0,
               "t.arc: 5 files, 3 folders, 1 link, 165,032 bytes, in 5 members (4 packed, 0 kept as they were, 1 "
               "sharing another's)\n",
               "");
    // Each folder's files and links in name order, then its folders.
    std::vector<Entry> want = {
        entry_for(d, "tree"),
        entry_for(d, "tree/a.txt", {"a.txt"}),
        entry_for(d, "tree/big.bin", {"big0000.~bi", "big0001.~bi"}),
        entry_for(d, "tree/copy.txt", {"a.txt"}),
        entry_for(d, "tree/link"),
        entry_for(d, "tree/zero.c"),
        entry_for(d, "tree/empty"),
        entry_for(d, "tree/sub"),
        entry_for(d, "tree/sub/x.c", {"x.c"}),
    };
    EXPECT_EQ(index_of(d / "t.arc"), want);
    const std::string archive = d.read("t.arc");
    auto recs = records_of(archive);
    std::vector<std::string> names;
    for (const Record& r : recs) names.push_back(r.name);
    EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "big0000.~bi", "big0001.~bi", "x.c", "~qbtree.000"}));
    // 50,000 bytes of text are compressed; noise and 7 bytes are not.
    EXPECT_EQ(record_named(recs, "a.txt")->type, 196);
    EXPECT_LT(record_named(recs, "a.txt")->size, 50000);
    EXPECT_EQ(record_named(recs, "big0000.~bi")->type, 0);
    EXPECT_EQ(record_named(recs, "big0000.~bi")->size, qb::PIECE_BYTES);
    EXPECT_EQ(block_of(archive, *record_named(recs, "big0001.~bi")), d.read("tree/big.bin").substr(qb::PIECE_BYTES));
    // The data lies in the order of the walk, the directory in name order.
    EXPECT_LT(record_named(recs, "a.txt")->offset, record_named(recs, "big0000.~bi")->offset);
    EXPECT_LT(record_named(recs, "big0001.~bi")->offset, record_named(recs, "x.c")->offset);

    // quilbox reads it as any archive: every member listed and extracted.
    TempDir out;
    fs::copy_file(d / "t.arc", out / "t.arc");
    EXPECT_EQ(quilbox(out, {"-lq", "t.arc"}).out, "a.txt\nbig0000.~bi\nbig0001.~bi\nx.c\n~qbtree.000\n");
    ASSERT_EQ(quilbox(out, {"-xq", "t.arc", "a.txt", "big0001.~bi", "x.c"}).exit_code, 0);
    EXPECT_EQ(out.read("a.txt"), text_of(50000));
    EXPECT_EQ(out.read("big0001.~bi"), d.read("tree/big.bin").substr(qb::PIECE_BYTES));
    EXPECT_EQ(out.read("x.c"), "int x;\n");
}

// What a folder holds, entry by entry: kind, mode, time, and the bytes of a
// file or the target of a link.
std::map<std::string, std::string> tree_at(const fs::path& top) {
    std::map<std::string, std::string> out;
    std::vector<fs::path> all = {top};
    for (const auto& e : fs::recursive_directory_iterator(top)) all.push_back(e.path());
    for (const fs::path& p : all) {
        struct stat st;
        EXPECT_EQ(lstat(p.c_str(), &st), 0);
        std::string what = std::to_string(st.st_mode & 07777) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
                           std::to_string(st.st_mtim.tv_nsec) + " ";
        if (S_ISLNK(st.st_mode)) {
            what += "link " + fs::read_symlink(p).string();
        } else if (S_ISDIR(st.st_mode)) {
            what += "folder";
        } else {
            what += "file " + read_file(p);
        }
        out[fs::relative(p, top).string()] = what;
    }
    return out;
}

TEST(QbtoolTreePack, ExtractGivesThePackedTreeBack) {
    TempDir d;
    write_tree(d);
    d.write("tree/eof.txt", "text\x1a");
    set_time(d / "tree/sub", 1600000000, 999999999);
    set_time(d / "tree", 1500000000, 1);
    ASSERT_EQ(qbtool(d, {"pack", "-q", "t.arc", "tree"}).exit_code, 0);
    auto r = qbtool(d, {"extract", "-d", "out", "t.arc"});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(files_in(d / "out"), std::vector<std::string>{"tree"});
    EXPECT_EQ(tree_at(d / "out/tree"), tree_at(d / "tree"));
}

TEST(QbtoolTreePack, PathsAreKeptAsGivenWithoutLeadingSlashOrDotDot) {
    TempDir d;
    d.write("w/src/a.c", "a\n");
    d.write("w/src/b.c", "b\n");
    d.write("w/one.h", "one\n");
    const std::string top = d.path().filename().string();
    const std::string abs = (d / "w/src").string();
    // Files and folders together, one given twice, and a list on standard input.
    RunOptions in;
    in.stdin_bytes = "w/../w/one.h\n\n./w/src/b.c\r\n../" + top + "/w/one.h\n";
    expect_run(qbtool(d, {"pack", "-q", "--files-from=-", "t.arc", abs, "w/src"}, in), 0,
               "./w/src/b.c: given already; walked once\n", "");
    std::vector<std::string> paths;
    for (const Entry& e : index_of(d / "t.arc")) paths.push_back(e.path);
    const std::string a = abs.substr(1);
    EXPECT_EQ(paths, (std::vector<std::string>{a, a + "/a.c", a + "/b.c", "w/src", "w/src/a.c", "w/src/b.c",
                                               "w/one.h", top + "/w/one.h"}));
    // The same from a file; a path that is not there is named.
    d.write("list", "w/one.h\nw/none.c\n");
    expect_run(qbtool(d, {"pack", "-q", "--files-from", "list", "l.arc"}), 1,
               "w/none.c: no such file or folder; left out\n", "");
    EXPECT_EQ(index_of(d / "l.arc").size(), 1u);
}

TEST(QbtoolTreePack, VerboseNamesEachFileAndQuietPrintsNothing) {
    TempDir d;
    write_tree(d);
    auto r = qbtool(d, {"pack", "-v", "t.arc", "tree"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out,
              "tree/a.txt: packed\n"
              "tree/big.bin: packed\n"
              "tree/copy.txt: the same bytes as tree/a.txt\n"
              "tree/zero.c: packed\n"
              "tree/sub/x.c: packed\n"
              "t.arc: 5 files, 3 folders, 1 link, 165,032 bytes, in 5 members (4 packed, 0 kept as they were, 1 "
              "sharing another's)\n");
    expect_run(qbtool(d, {"pack", "-q", "--no-backup", "q.arc", "tree"}), 0, "", "");
    EXPECT_EQ(d.read("q.arc"), d.read("t.arc"));
}

TEST(QbtoolTreePack, OverItsArchiveOnlyWhatChangedIsPackedAndTheResultIsAFreshPack) {
    TempDir d;
    write_tree(d);
    ASSERT_EQ(qbtool(d, {"pack", "t.arc", "tree"}).exit_code, 0);
    struct stat before;
    ASSERT_EQ(stat((d / "t.arc").c_str(), &before), 0);
    const std::string first = d.read("t.arc");

    // Nothing changed: the archive is left as it is, and no backup is made.
    expect_run(qbtool(d, {"pack", "t.arc", "tree"}), 0, "t.arc is up to date; it is as it was\n", "");
    struct stat after;
    ASSERT_EQ(stat((d / "t.arc").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_FALSE(d.exists("t.bak"));
    EXPECT_EQ(d.read("t.arc"), first);

    // One file touched, one new, one gone, one mode changed: only the
    // touched and the new file are compressed.
    set_time(d / "tree/sub/x.c", 1600000000, 5);
    d.write("tree/sub/new.c", "int y;\n");
    fs::remove(d / "tree/zero.c");
    ASSERT_EQ(chmod((d / "tree/copy.txt").c_str(), 0640), 0);
    auto r = qbtool(d, {"pack", "-v", "t.arc", "tree"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(lines_ending(r.out, ": packed"), (std::vector<std::string>{"tree/sub/new.c: packed", "tree/sub/x.c: packed"}));
    EXPECT_EQ(lines_ending(r.out, ": kept as it was"),
              (std::vector<std::string>{"tree/a.txt: kept as it was", "tree/big.bin: kept as it was"}));
    EXPECT_EQ(d.read("t.bak"), first);
    ASSERT_EQ(qbtool(d, {"pack", "-q", "fresh.arc", "tree"}).exit_code, 0);
    EXPECT_EQ(d.read("t.arc"), d.read("fresh.arc"));
}

TEST(QbtoolTreePack, AddAddsOrReplacesAndDeleteRemovesPathsFoldersAndPatterns) {
    TempDir d;
    write_tree(d);
    ASSERT_EQ(qbtool(d, {"pack", "-q", "t.arc", "tree"}).exit_code, 0);
    auto paths_in = [&] {
        std::vector<std::string> out;
        for (const Entry& e : index_of(d / "t.arc")) out.push_back(e.path);
        return out;
    };
    d.write("tree/sub/x.c", "int x = 2;\n");
    d.write("more/m.c", "m\n");
    expect_run(qbtool(d, {"add", "-q", "t.arc", "tree/sub/x.c", "more"}), 0, "", "");
    EXPECT_EQ(paths_in(), (std::vector<std::string>{"tree", "tree/a.txt", "tree/big.bin", "tree/copy.txt",
                                                    "tree/link", "tree/zero.c", "tree/empty", "tree/sub",
                                                    "tree/sub/x.c", "more", "more/m.c"}));
    auto recs = records_of(d.read("t.arc"));
    EXPECT_EQ(block_of(d.read("t.arc"), *record_named(recs, "x.c")), "int x = 2;\n");

    // A folder takes everything below it; a pattern without '/' matches
    // the last part anywhere.
    expect_run(qbtool(d, {"delete", "t.arc", "tree/sub", "*.txt"}), 0, "t.arc: 3 files, 3 folders, 1 link, 65,027 "
               "bytes, in 4 members (0 packed, 3 kept as they were, 0 sharing another's)\n", "");
    EXPECT_EQ(paths_in(),
              (std::vector<std::string>{"tree", "tree/big.bin", "tree/link", "tree/zero.c", "tree/empty", "more",
                                        "more/m.c"}));
    EXPECT_EQ(record_named(records_of(d.read("t.arc")), "a.txt"), nullptr);
    // A selector that picks nothing is named.
    expect_run(qbtool(d, {"delete", "-q", "t.arc", "nothing/here"}), 1,
               "nothing/here: matches nothing in the archive\n", "");
}

// An archive holds 65,535 members, the index's own among them: the files
// past the last that fits are named and left out, and the archive is full.
TEST(QbtoolTreePack, FillsAnArchiveToTheLastMemberAndNamesTheFilesBeyond) {
    TempDir d;
    for (int i = 0; i < 65535; ++i) {
        char path[32];
        std::snprintf(path, sizeof path, "big/d%03d/f%05d.c", i / 256, i);
        d.write(path, std::to_string(i) + "\n");
    }
    auto r = qbtool(d, {"pack", "-q", "big.arc", "big"});
    EXPECT_EQ(r.exit_code, 1) << r.err;
    auto left = lines_ending(r.out, ": more than an archive holds (65,535 members); left out");
    ASSERT_FALSE(left.empty());
    EXPECT_EQ(static_cast<size_t>(std::count(r.out.begin(), r.out.end(), '\n')), left.size()) << "nothing else said";
    int first = 65535 - static_cast<int>(left.size());
    char line[96];
    std::snprintf(line, sizeof line, "big/d%03d/f%05d.c: more than an archive holds (65,535 members); left out",
                  first / 256, first);
    EXPECT_EQ(left.front(), line);
    // Full: one more file, and the index member it may need, would not fit.
    auto recs = records_of(d.read("big.arc"));
    EXPECT_GE(recs.size(), 65534u);
    EXPECT_LE(recs.size(), 65535u);
    EXPECT_EQ(index_of(d / "big.arc").size(), 1u + 256u + 65535u - left.size());
}

// Two packs of different trees and an extract run on one archive at once:
// each pack leaves an archive whole, of one tree or the other, and the
// extract reads one of them whole.
TEST(QbtoolTreePack, TwoPacksAndAnExtractOnOneArchiveEachSeeAWholeOne) {
    TempDir d;
    for (int t = 0; t < 2; ++t) {
        for (int i = 0; i < 200; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "%c/f%03d.c", t ? 'B' : 'A', i);
            d.write(name, text_of(static_cast<size_t>(300 + i + 1000 * t)));
        }
    }
    ASSERT_EQ(qbtool(d, {"pack", "-q", "X.arc", "A"}).exit_code, 0);
    for (int round = 0; round < 10; ++round) {
        RunResult r[3];
        std::thread one([&] { r[1] = qbtool(d, {"pack", "-q", "X.arc", "B"}); });
        std::thread two([&] { r[2] = qbtool(d, {"extract", "-d", "out" + std::to_string(round), "X.arc"}); });
        r[0] = qbtool(d, {"pack", "-q", "X.arc", "A"});
        one.join();
        two.join();
        ASSERT_EQ(r[0].exit_code, 0) << r[0].out << r[0].err;
        ASSERT_EQ(r[1].exit_code, 0) << r[1].out << r[1].err;
        ASSERT_EQ(r[2].exit_code, 0) << r[2].out << r[2].err;
        auto entries = index_of(d / "X.arc");
        ASSERT_EQ(entries.size(), 201u);
        ASSERT_TRUE(entries[0].path == "A" || entries[0].path == "B") << entries[0].path;
        for (const Entry& e : entries) ASSERT_EQ(e.path[0], entries[0].path[0]) << "round " << round << ": mixed";
        ASSERT_FALSE(d.exists("quilbox.$$$"));
        ASSERT_FALSE(d.exists("__quilbo.__x"));
    }
}

}  // namespace
