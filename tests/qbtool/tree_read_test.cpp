// qbtool's reading of a tree index, end to end: a tree given back equal in
// paths, bytes, modes, times and link targets; damage anywhere named by its
// path; hostile indexes refused entry by entry with nothing written outside
// the folder; the names that pick paths; list's lines and JSON.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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
    char kind = '?';  // f, d, l
    std::string bytes;  // a file's bytes, a link's target
    unsigned mode = 0;
    int64_t seconds = 0;
    long nanoseconds = 0;

    bool operator==(const Seen&) const = default;
};

std::ostream& operator<<(std::ostream& o, const Seen& s) {
    return o << s.kind << " mode " << std::oct << s.mode << std::dec << " time " << s.seconds << "." << s.nanoseconds
             << " " << s.bytes.size() << " bytes";
}

// Every path below root (root itself left out), as it is on disk.
std::map<std::string, Seen> tree_at(const fs::path& root) {
    std::map<std::string, Seen> out;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        struct stat st;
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
        out[it->path().lexically_relative(root).string()] = s;
    }
    return out;
}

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
    std::sort(all.begin(), all.end());
    for (const fs::path& p : all) {
        struct stat st;
        EXPECT_EQ(::lstat(p.c_str(), &st), 0);
        TreeItem it;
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
// every kind, links of every kind, files at the piece boundaries.
void make_tree(const fs::path& src) {
    fs::path deep = src;
    for (int i = 0; i < 20; ++i) deep /= "d" + std::to_string(i);
    fs::create_directories(deep);
    write_file(deep / "bottom.txt", "twenty folders down\n");
    fs::create_directories(src / "empty");
    fs::create_directories(src / "names");
    write_file(src / "names" / "with spaces in it.txt", "spaces\n");
    write_file(src / "names" / "caf\xc3\xa9 \xe3\x83\x95\xe3\x82\xa1\xe3\x82\xa4\xe3\x83\xab.txt", "utf-8\n");
    write_file(src / "names" / "UPPER.C", "upper\n");
    write_file(src / "names" / "upper.c", "lower\n");
    write_file(src / "names" / ".hidden", "dot file\n");
    write_file(src / "sizes0", "");
    write_file(src / "random65520", noise(65520, 1));
    write_file(src / "text65521", text_of(65521));
    write_file(src / "random5000000", noise(5000000, 2));
    write_file(src / "text5000000", text_of(5000000));
    write_file(src / "ends1a.txt", "the end\x1a");
    write_file(src / "private", "mode 600\n");
    fs::permissions(src / "private", fs::perms(0600));
    write_file(src / "run.sh", "#!/bin/sh\n");
    fs::permissions(src / "run.sh", fs::perms(0755));
    fs::create_symlink("text65521", src / "to-file");
    fs::create_symlink("names", src / "to-folder");
    fs::create_symlink("nowhere/at/all", src / "dangling");
    // Times with nanoseconds, folders last so that making their entries
    // does not move them.
    int64_t t = 1600000000;
    std::vector<fs::path> all;
    for (const auto& e : fs::recursive_directory_iterator(src)) all.push_back(e.path());
    std::sort(all.rbegin(), all.rend());
    for (const fs::path& p : all) {
        t += 1000;
        set_time(p, t, 123456789 + t % 1000000);
    }
}

TEST(QbtoolTreeRoundTrip, EveryPathComesBackEqual) {
    TempDir d;
    make_tree(d / "src");
    d.write("t.arc", tree_archive(items_of(d / "src", "src")));

    auto tested = qbtool(d, {"test", "t.arc"});
    EXPECT_EQ(tested.exit_code, 0) << tested.out << tested.err;
    EXPECT_NE(tested.out.find("no problems found"), std::string::npos) << tested.out;

    auto r = qbtool(d, {"extract", "-d", "out", "t.arc"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "14 files, 22 folders and 3 links written to out\n");
    auto want = tree_at(d / "src");
    auto got = tree_at(d / "out" / "src");
    for (const auto& [path, seen] : want) {
        auto it = got.find(path);
        if (it == got.end()) {
            ADD_FAILURE() << "missing " << path;
        } else {
            EXPECT_EQ(it->second, seen) << path;
        }
    }
    EXPECT_EQ(got.size(), want.size());
}

}  // namespace

namespace {

// A small tree: a folder, a compressed file and a stored one.
std::vector<TreeItem> small_tree() {
    return {{FOLDER_ENTRY, "src", "", 0755},
            {FILE_ENTRY, "src/text.txt", text_of(3000), 0644},
            {FILE_ENTRY, "src/noise.bin", noise(500, 3), 0600}};
}

// The record of the member named name in archive.
Record record_named(const std::string& archive, const std::string& name) {
    std::string names;
    auto records = read_records(archive);
    for (const Record& r : records.value()) {
        if (r.name == name) return r;
        names += " " + r.name;
    }
    ADD_FAILURE() << "no member " << name << " among" << names;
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
        if (*c.extract_line) {
            EXPECT_EQ(extracted.err, c.extract_line);
        }
        EXPECT_FALSE(fs::exists(d / "out" / c.path)) << c.path;
        EXPECT_EQ(fs::exists(d / "out/src/noise.bin"), std::string(c.member) != "noise.bin");
        EXPECT_EQ(fs::exists(d / "out/src/text.txt"), std::string(c.member) != "text.txt");
    }
}

// Everything in d but the archive and out, where nothing may be written.
std::vector<std::string> outside_out(const TempDir& d) {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(d.path())) {
        std::string rel = e.path().lexically_relative(d.path()).string();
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
         [](TreeParts* p, const fs::path& dir) {
             IndexRecord link;
             link.kind = LINK_ENTRY;
             link.mode = 0777;
             link.path = "src/out";
             link.target = dir.string();
             p->entries.insert(p->entries.begin() + 1, link);
             p->entries[2].path = "src/out/escaped.txt";
         },
         "src/out/escaped.txt: a path through a file or link of the index; not written"},
        {"a path given twice", [](TreeParts* p, const fs::path&) { p->entries[2].path = "src/text.txt"; },
         "src/text.txt: a path given twice; not written"},
        {"overlapping members",
         [](TreeParts* p, const fs::path&) {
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
        d.write("t.arc", tree_archive_of(p, index_stream(p)));
        auto r = qbtool(d, {"extract", "-d", "out", "t.arc"});
        EXPECT_EQ(r.exit_code, 1) << c.what << "\n" << r.err;
        EXPECT_NE(r.err.find(c.line), std::string::npos) << c.what << ": " << r.err;
        EXPECT_EQ(outside_out(d), std::vector<std::string>{}) << c.what;
        EXPECT_FALSE(fs::exists("/escaped.txt"));
    }
}

TEST(QbtoolTreeHostile, ATruncatedIndexIsRefusedWhole) {
    TempDir d;
    TreeParts p = tree_parts(small_tree());
    std::string stream = index_stream(p);
    d.write("t.arc", tree_archive_of(p, stream.substr(0, stream.size() - 7)));
    auto r = qbtool(d, {"extract", "-d", "out", "t.arc"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "qbtool extract: t.arc: a member of the tree index has the wrong length; its members are taken as "
                     "they are\n");
    EXPECT_EQ(outside_out(d), std::vector<std::string>{});
    // The members, flat, as an archive without a tree gives them.
    EXPECT_EQ(files_in(d / "out"), (std::vector<std::string>{"noise.bin", "text.txt", "~qbtree.000"}));
}

}  // namespace
