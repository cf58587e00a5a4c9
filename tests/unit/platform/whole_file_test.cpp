// The whole-file write (temporary name beside the target, renamed over it
// when complete) and the file-system calls it stands on: fs_replace,
// fs_same_file, the files' keys and the status's read-only flag.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "e2e.h"
#include "platform/filesys.h"
#include "platform/whole_file.h"
#include "sys.h"

namespace {

using tsup::TempDir;

// Returns the string by value, so a c_str() taken from the result within a call's argument list
// lasts only until that full expression ends; keep the string itself where the pointer must live
// longer.
std::string p(const TempDir& d, const char* name) { return (d / name).string(); }

// Writes text as target through the whole-file write.
bool write_whole(const std::string& target, const std::string& text, plat::FileError* err) {
    plat::WholeFile w;
    if (!plat::whole_file_begin(target.c_str(), &w, err)) return false;
    // Expected to hold even while DiskFull is in force: these few bytes are accepted here, and the
    // failed system write must come out of the commit below.
    EXPECT_TRUE(plat::file_write(w.file, text.data(), static_cast<uint32_t>(text.size())));
    return plat::whole_file_commit(&w, target.c_str(), err);
}

TEST(WholeFile, ReplacesAFileOrALinkAndNeverOpensAnExistingName) {
    TempDir d;
    d.write("victim", "not to be touched");
    d.write("old.c", "old bytes");
    std::filesystem::create_symlink(d / "victim", d / "link.c");
    // Names a run cut short left, and a link planted at the next one.
    d.write("qb000000.$$$", "left over");
    std::filesystem::create_symlink(d / "victim", d / "qb000001.$$$");

    plat::WholeFile w;
    plat::FileError err;
    ASSERT_TRUE(plat::whole_file_begin(p(d, "old.c").c_str(), &w, &err));
    // Numbers 000000 and 000001 are taken, the second by a link, so the third is used. Had the
    // link been opened instead, the bytes would have landed in victim.
    EXPECT_EQ(std::string(w.temp_name), p(d, "qb000002.$$$"));
    ASSERT_TRUE(plat::file_write(w.file, "new bytes", 9));
    EXPECT_EQ(d.read("old.c"), "old bytes");  // untouched until the commit
    ASSERT_TRUE(plat::whole_file_commit(&w, p(d, "old.c").c_str(), &err));
    EXPECT_EQ(w.file, nullptr);
    EXPECT_EQ(d.read("old.c"), "new bytes");

    // The other case finds link.c, and the rename replaces the link itself rather than what it
    // points to; the name on disk stays in lower case.
    ASSERT_TRUE(write_whole(p(d, "LINK.C"), "in place of the link", &err));
    EXPECT_FALSE(std::filesystem::is_symlink(d / "link.c"));
    EXPECT_EQ(d.read("link.c"), "in place of the link");

    EXPECT_EQ(d.read("victim"), "not to be touched");
    EXPECT_EQ(d.read("qb000000.$$$"), "left over");
    // Both planted names remain and qb000002.$$$ is gone, since the commit renamed it over the
    // target.
    EXPECT_EQ(d.files(), (std::vector<std::string>{"link.c", "old.c", "qb000000.$$$", "qb000001.$$$", "victim"}));
}

TEST(WholeFile, ADirectoryOrAReadOnlyFileIsRefusedAndNothingIsMade) {
    TempDir d;
    std::filesystem::create_directory(d / "dir.c");
    d.write("ro.c", "read only");
    std::filesystem::permissions(d / "ro.c", std::filesystem::perms::owner_read);
    for (const char* target : {"dir.c", "ro.c"}) {
        plat::WholeFile w;
        // Set afresh on each pass, so that access can only come from this call and not from the
        // target before it.
        plat::FileError err = plat::FileError::none;
        EXPECT_FALSE(plat::whole_file_begin(p(d, target).c_str(), &w, &err)) << target;
        EXPECT_EQ(err, plat::FileError::access) << target;
        EXPECT_EQ(w.file, nullptr) << target;
    }
    EXPECT_EQ(d.read("ro.c"), "read only");
    // The list leaves dir.c out because it is a folder; a temporary file made before the refusal
    // would show up here.
    EXPECT_EQ(d.files(), (std::vector<std::string>{"ro.c"}));
}

// Fails every write system call with ENOSPC while it lives.
struct DiskFull {
    // Static because the table holds a plain function pointer, which can carry no object. Two of
    // these alive at once would overwrite the saved pointer with the fake one, so keep to one at a
    // time.
    static inline ssize_t (*real)(int, const void*, size_t, off_t) = nullptr;
    static ssize_t write(int, const void*, size_t, off_t) {
        errno = ENOSPC;
        return -1;
    }
    DiskFull() {
        real = plat::host::sys().pwrite;
        plat::host::sys().pwrite = &DiskFull::write;
    }
    ~DiskFull() { plat::host::sys().pwrite = real; }
};

TEST(WholeFile, AFailedWriteOrAnAbandonLeavesTheTargetAsItWas) {
    TempDir d;
    d.write("t.c", "as it was");
    plat::FileError err = plat::FileError::none;
    {
        // The block ends the fake before the second half, which needs working writes to reach the
        // abandon.
        DiskFull full;
        EXPECT_FALSE(write_whole(p(d, "t.c"), "never whole", &err));
    }
    EXPECT_EQ(err, plat::FileError::no_space);
    plat::WholeFile w;
    ASSERT_TRUE(plat::whole_file_begin(p(d, "t.c").c_str(), &w, &err));
    ASSERT_TRUE(plat::file_write(w.file, "dropped", 7));
    plat::whole_file_abandon(&w);
    EXPECT_EQ(w.file, nullptr);
    EXPECT_EQ(d.read("t.c"), "as it was");
    // Checks both paths at once: neither the failed commit nor the abandon leaves its temporary
    // name behind.
    EXPECT_EQ(d.files(), (std::vector<std::string>{"t.c"}));
}

TEST(FileSystem, SameFileHoweverNamed) {
    TempDir d;
    d.write("Lib.arc", "archive");
    d.write("other.c", "archive");  // equal bytes, another file
    std::filesystem::create_hard_link(d / "Lib.arc", d / "twin.c");
    // The link's text is relative, so it resolves from the folder holding the link, wherever the
    // test runs.
    std::filesystem::create_symlink("Lib.arc", d / "link.c");
    std::filesystem::create_directory(d / "sub");
    const std::string lib = p(d, "Lib.arc");
    const struct {
        std::string other;
        bool same;
    } cases[] = {
        {lib, true},
        {p(d, "LIB.ARC"), true},
        {(d / "sub" / ".." / "lib.arc").string(), true},
        {d.path().string() + "\\sub\\..\\LIB.ARC", true},
        {p(d, "twin.c"), true},
        {p(d, "link.c"), true},
        {p(d, "other.c"), false},
        {p(d, "missing.c"), false},
    };
    // The keys tell the same, by name and by an open handle.
    plat::FileKey lib_key;
    ASSERT_TRUE(plat::fs_key(lib.c_str(), &lib_key));
    for (const auto& c : cases) {
        // Asked in both orders, as the answer must not depend on which name comes first.
        EXPECT_EQ(plat::fs_same_file(c.other.c_str(), lib.c_str()), c.same) << c.other;
        EXPECT_EQ(plat::fs_same_file(lib.c_str(), c.other.c_str()), c.same) << c.other;
        plat::FileKey by_name;
        bool named = plat::fs_key(c.other.c_str(), &by_name);
        // For missing.c no key is obtained, and the && keeps the unfilled by_name from being
        // compared.
        EXPECT_EQ(named && plat::same_key(by_name, lib_key), c.same) << c.other;
        plat::File* f = plat::file_open(c.other.c_str(), plat::OpenMode::read);
        EXPECT_EQ(f != nullptr, named) << c.other;
        if (!f) continue;
        plat::FileKey by_handle;
        ASSERT_TRUE(plat::file_key(f, &by_handle)) << c.other;
        // Holds for other.c too, whose two keys agree with each other though not with lib_key. For
        // link.c it means that name and handle both lead to the file behind the link.
        EXPECT_TRUE(plat::same_key(by_handle, by_name)) << c.other;
        plat::file_close(f);
    }
}

TEST(FileSystem, ReplaceTakesTheNewNameAndTheOldOneIsGoneUnderAnyCase) {
    TempDir d;
    d.write("a.tmp", "moved");
    d.write("B.c", "replaced");
    plat::FileStatus st;
    ASSERT_TRUE(plat::fs_status(p(d, "A.TMP").c_str(), &st));  // the folder is read and its names kept
    EXPECT_FALSE(st.read_only);
    ASSERT_TRUE(plat::fs_replace(p(d, "a.tmp").c_str(), p(d, "b.c").c_str()));
    // A kept list of names that the rename did not update would still find a.tmp here.
    EXPECT_FALSE(plat::fs_status(p(d, "A.TMP").c_str(), &st));
    ASSERT_TRUE(plat::fs_status(p(d, "b.C").c_str(), &st));
    // Five is the length of "moved"; the replaced file held eight bytes, so an old size would be
    // noticed.
    EXPECT_EQ(st.size_bytes, 5u);
    // The target was given as b.c, yet the entry keeps the spelling it already had on disk.
    EXPECT_EQ(d.files(), (std::vector<std::string>{"B.c"}));
}

}  // namespace
