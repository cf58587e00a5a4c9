// quilbox.h's extracts: a tree given back equal in kinds, bytes, modes,
// times and link targets, one entry alone with the folders above it, and
// hostile indexes and folders refused with nothing written outside.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

#include "e2e.h"
#include "qbtool_run.h"
#include "capi_reader.h"
#include "quilbox.h"
#include "tree_fixture.h"

namespace {

using namespace tsup;

// Each item gives kind, path, bytes or link target, mode, seconds and nanoseconds. Folders come
// before what they hold, and the tests pick entries by position: 2 is the empty file, 4 is
// src/run.sh, so a new item goes at the end. The nanoseconds run from 0 to 999999999, the largest
// valid value, so a time cut to whole seconds shows up.
std::vector<TreeItem> sample_tree() {
    return {{FOLDER_ENTRY, "src", "", 0750, 1700000000, 5},
            {FOLDER_ENTRY, "src/deep", "", 0700, 1700000001, 6},
            {FILE_ENTRY, "src/deep/empty.txt", "", 0600, 1700000002, 7},
            {FILE_ENTRY, "src/text.txt", text_of(70000), 0644, 1700000003, 999999999},
            {FILE_ENTRY, "src/run.sh", "#!/bin/sh\n", 0755, 1700000004, 0},
            {LINK_ENTRY, "src/l", "text.txt", 0777, 1700000005, 9}};
}

// What a path below root is on disk: kind, bytes or target, mode, time.
std::string seen(const fs::path& p) {
    struct stat st;
    // lstat looks at a link itself; stat would report the file it points to, and the link branch
    // below would never be taken.
    if (::lstat(p.c_str(), &st) != 0) return "missing";
    std::string time = std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
    // Links return before the mode is looked at, so the 0777 of the sample's link is not compared.
    if (S_ISLNK(st.st_mode)) return "link " + fs::read_symlink(p).string() + " " + time;
    // The mask drops the file type bits and keeps the permission bits. The number is printed in
    // decimal, so 0750 reads as "488" in a failure.
    std::string mode = std::to_string(st.st_mode & 07777);
    if (S_ISDIR(st.st_mode)) return "folder " + mode + " " + time;
    // Length and CRC-32 stand in for the bytes, which keeps a failed comparison of a 70000-byte
    // file readable.
    return "file " + std::to_string(read_file(p).size()) + " " + std::to_string(crc32_of(read_file(p))) + " " + mode +
           " " + time;
}

// Builds from the item the very string seen() builds from the disk, so a change to the format of
// one needs the same change in the other. The nanoseconds are not padded in either: 1700000000 and
// 5 give "1700000000.5".
std::string expected(const TreeItem& it) {
    std::string time = std::to_string(it.seconds) + "." + std::to_string(it.nanoseconds);
    std::string mode = std::to_string(it.mode);
    if (it.kind == LINK_ENTRY) return "link " + it.bytes + " " + time;
    if (it.kind == FOLDER_ENTRY) return "folder " + mode + " " + time;
    return "file " + std::to_string(it.bytes.size()) + " " + std::to_string(crc32_of(it.bytes)) + " " + mode + " " +
           time;
}

// Everything below root, by relative path.
std::vector<std::string> paths_below(const fs::path& root) {
    std::vector<std::string> v;
    // A missing root gives an empty list, the same as an empty folder.
    if (!fs::exists(root)) return v;
    for (const auto& e : fs::recursive_directory_iterator(root))
        v.push_back(e.path().lexically_relative(root).string());
    // Directory iteration has no fixed order, so the list is sorted before it is compared with a
    // literal one.
    std::sort(v.begin(), v.end());
    return v;
}

TEST(CapiExtract, TheWholeTreeComesBackEqual) {
    TempDir d;
    std::vector<TreeItem> items = sample_tree();
    d.write("t.arc", tree_archive(items));
    Reader r;
    ASSERT_EQ(quilbox_reader_open(r, (d / "t.arc").c_str(), 0), QUILBOX_OK);
    ASSERT_EQ(quilbox_reader_extract_all(r, (d / "out").c_str(), 0), QUILBOX_OK) << quilbox_reader_message(r);
    // Writing into a folder changes its time, so the folder items match only if their times are
    // set after their contents are in place.
    for (const TreeItem& it : items) EXPECT_EQ(seen(d / "out" / it.path), expected(it)) << it.path;
    // The loop above finds what is missing or wrong; the count finds anything extra.
    EXPECT_EQ(paths_below(d / "out").size(), items.size());
    // Again: every file is there, and is replaced only when asked.
    EXPECT_EQ(quilbox_reader_extract_all(r, (d / "out").c_str(), 0), QUILBOX_REFUSED);
    // Entries 0 and 1 are folders that also exist by now, yet the message names entry 2, the first
    // file.
    EXPECT_EQ(std::string(quilbox_reader_message(r)),
              "src/deep/empty.txt: the file exists; not overwritten (--force overwrites it)");
    EXPECT_EQ(quilbox_reader_extract_all(r, (d / "out").c_str(), QUILBOX_EXTRACT_REPLACE), QUILBOX_OK)
        << quilbox_reader_message(r);
    for (const TreeItem& it : items) EXPECT_EQ(seen(d / "out" / it.path), expected(it)) << it.path;
}

TEST(CapiExtract, OneEntryAloneWithTheFoldersAboveIt) {
    TempDir d;
    TreeParts p = tree_parts(sample_tree());
    // This member has no entry in the index, so it is listed after the six indexed ones. The
    // closing 0 is the member type of stored bytes.
    p.members.push_back({"extra.txt", "added by quilbox\n", 0});
    d.write("t.arc", tree_archive_of(p, index_stream(p)));
    Reader r;
    ASSERT_EQ(quilbox_reader_open(r, (d / "t.arc").c_str(), 0), QUILBOX_OK);
    ASSERT_EQ(quilbox_reader_extract(r, 2, (d / "one").c_str(), 0), QUILBOX_OK) << quilbox_reader_message(r);
    // Only the two folders on the way down are made; siblings such as src/text.txt stay out.
    EXPECT_EQ(paths_below(d / "one"), (std::vector<std::string>{"src", "src/deep", "src/deep/empty.txt"}));
    EXPECT_EQ(seen(d / "one/src/deep/empty.txt"), expected(sample_tree()[2]));
    size_t extra = 0;
    ASSERT_EQ(quilbox_reader_find(r, "extra.txt", &extra), QUILBOX_OK);
    // The target folder is already there from the first extract, which is no reason to refuse
    // without QUILBOX_EXTRACT_REPLACE.
    ASSERT_EQ(quilbox_reader_extract(r, extra, (d / "one").c_str(), 0), QUILBOX_OK) << quilbox_reader_message(r);
    EXPECT_EQ(read_file(d / "one/extra.txt"), "added by quilbox\n");
    EXPECT_EQ(quilbox_reader_extract(r, 99, (d / "one").c_str(), 0), QUILBOX_INVALID);
}

// Hostile paths and folders: each refused by name, nothing written
// outside the folder, the rest of the tree still given back.
TEST(CapiExtract, NothingIsEverWrittenOutsideTheFolder) {
    // The absolute path is known only once the temporary folder exists, so each change is handed
    // that folder. A plain function pointer takes only lambdas without captures, so whatever a
    // case needs must come in as an argument.
    struct Case {
        const char* what;
        void (*change)(TreeParts* p, const fs::path& dir);
        const char* message;
    };
    const Case cases[] = {
        {"a .. part", [](TreeParts* p, const fs::path&) { p->entries[4].path = "src/../../escaped.txt"; },
         "src/../../escaped.txt: a path that is empty, absolute"},
        {"an absolute path",
         [](TreeParts* p, const fs::path& dir) { p->entries[4].path = (dir / "escaped.txt").string(); },
         "/escaped.txt: a path that is empty, absolute"},
        {"a file through a link of the index",
         [](TreeParts* p, const fs::path& dir) { through_index_link(p, 4, dir.string()); },
         "src/out/escaped.txt: a path through a file or link of the index; not written"},
    };
    for (const Case& c : cases) {
        TempDir d;
        TreeParts p = tree_parts(sample_tree());
        // The change has to come before index_stream(p), which encodes the altered entries into
        // the archive.
        c.change(&p, d.path());
        d.write("t.arc", tree_archive_of(p, index_stream(p)));
        Reader r;
        // A bad path does not stop the open; it is the extract that refuses it.
        ASSERT_EQ(quilbox_reader_open(r, (d / "t.arc").c_str(), 0), QUILBOX_OK) << c.what;
        EXPECT_EQ(quilbox_reader_extract_all(r, (d / "out").c_str(), 0), QUILBOX_REFUSED) << c.what;
        // The message is searched for anywhere in the text, since the absolute path starts with a
        // temporary folder that differs from run to run.
        EXPECT_NE(std::string(quilbox_reader_message(r)).find(c.message), std::string::npos)
            << c.what << ": " << quilbox_reader_message(r);
        // An escape adds to the left side only. From out, "src/../../escaped.txt" would land
        // beside t.arc, making the left count one larger than the right.
        EXPECT_EQ(paths_below(d.path()).size(), paths_below(d / "out").size() + 2) << c.what;  // t.arc and out
        EXPECT_TRUE(fs::exists(d / "out/src/text.txt")) << c.what;
    }
    // A folder that is a link, and a link on the way inside it, are never followed.
    TempDir d;
    d.write("t.arc", tree_archive(sample_tree()));
    // The target of both links really exists, so a link that was followed would leave files here
    // to be found at the end.
    fs::create_directories(d / "elsewhere");
    fs::create_directory_symlink(d / "elsewhere", d / "linked");
    fs::create_directories(d / "out");
    fs::create_directory_symlink(d / "elsewhere", d / "out/src");
    Reader r;
    ASSERT_EQ(quilbox_reader_open(r, (d / "t.arc").c_str(), 0), QUILBOX_OK);
    EXPECT_EQ(quilbox_reader_extract_all(r, (d / "linked").c_str(), 0), QUILBOX_REFUSED);
    EXPECT_EQ(std::string(quilbox_reader_message(r)), (d / "linked").string() + ": a symbolic link, never followed");
    EXPECT_EQ(quilbox_reader_extract_all(r, (d / "out").c_str(), 0), QUILBOX_REFUSED);
    // rfind with position 0 tests for a prefix: the entry's path comes first, then the part of it
    // that is a link.
    EXPECT_EQ(std::string(quilbox_reader_message(r)).rfind("src: src is a symbolic link, never followed", 0), 0u)
        << quilbox_reader_message(r);
    EXPECT_EQ(paths_below(d / "elsewhere"), std::vector<std::string>{});
}

}  // namespace
