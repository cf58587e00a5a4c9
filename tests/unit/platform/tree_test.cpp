// The calls a tree is walked and made by (tree.h), and files written whole
// inside a folder held open (whole_file.h): every entry is reached from the
// folder that holds it and never through a link, a file opened from a walk
// is the one the walk saw, and a file appears whole under its name or not at
// all, unnamed until then where the file system allows it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "e2e.h"
#include "platform/interrupt.h"
#include "platform/tree.h"
#include "platform/whole_file.h"
#include "sys.h"

namespace {

using plat::FileError;
using plat::host::sys;
using tsup::TempDir;
namespace fs = std::filesystem;

struct FolderCloser {
    void operator()(plat::Folder* f) const { plat::folder_close(f); }
};
using Held = std::unique_ptr<plat::Folder, FolderCloser>;

Held open_top(const fs::path& path, bool make, FileError* err) {
    return Held(plat::folder_open(path.c_str(), make, err));
}

Held open_sub(const Held& parent, const char* name, bool make, FileError* err) {
    return Held(plat::folder_open_sub(parent.get(), name, make, err));
}

// Writes text as name in folder through the whole-file write.
bool write_in(plat::Folder* folder, const char* name, const std::string& text, bool replace, FileError* err) {
    plat::WholeFile w;
    if (!plat::whole_file_begin_in(folder, name, replace, &w, err)) return false;
    if (!plat::file_write(w.file, text.data(), static_cast<uint32_t>(text.size()))) {
        plat::whole_file_abandon(&w);
        return false;
    }
    return plat::whole_file_commit_in(&w, name, err);
}

struct stat lstat_of(const fs::path& p) {
    struct stat st = {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st;
}

// True when the file system of dir makes unnamed files.
bool offers_unnamed(const TempDir& d) {
    int fd = ::open(d.path().c_str(), O_TMPFILE | O_WRONLY, 0600);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

// ---- O_TMPFILE refused: the table's openat, failing every unnamed file.

int g_refusal = 0;       // the errno of the refusal
int g_unnamed_asks = 0;  // opens that asked for an unnamed file
int (*g_real_openat)(int, const char*, int, mode_t);

int openat_refusing_unnamed(int dir, const char* path, int flags, mode_t mode) {
    if ((flags & O_TMPFILE) == O_TMPFILE) {
        ++g_unnamed_asks;
        errno = g_refusal;
        return -1;
    }
    return g_real_openat(dir, path, flags, mode);
}

// While it lives, the file system refuses unnamed files with e.
struct NoUnnamedFiles {
    explicit NoUnnamedFiles(int e) {
        g_refusal = e;
        g_unnamed_asks = 0;
        g_real_openat = sys().openat;
        sys().openat = openat_refusing_unnamed;
    }
    ~NoUnnamedFiles() { sys().openat = g_real_openat; }
};

// ---- Folders

TEST(Folder, MakesAndReachesEveryEntryRelativeToItsParent) {
    TempDir d;
    FileError err;
    Held top = open_top(d / "out", true, &err);
    ASSERT_TRUE(top) << static_cast<int>(err);
    Held again = open_top(d / "out", true, &err);  // made already: opened
    ASSERT_TRUE(again);
    Held a = open_sub(top, "a", true, &err);
    ASSERT_TRUE(a);
    Held b = open_sub(a, "b c", true, &err);
    ASSERT_TRUE(b);
    EXPECT_FALSE(open_sub(a, "missing", false, &err));
    EXPECT_EQ(err, FileError::not_found);

    ASSERT_TRUE(write_in(b.get(), "f.txt", "deep", false, &err));
    ASSERT_TRUE(plat::folder_make_link(a.get(), "l", "b c/g.txt", &err));
    EXPECT_FALSE(plat::folder_make_link(a.get(), "l", "elsewhere", &err));  // never replaced
    EXPECT_EQ(err, FileError::exists);
    ASSERT_TRUE(plat::folder_rename(b.get(), "f.txt", "g.txt", &err));
    ASSERT_TRUE(plat::folder_sync(b.get()));

    const struct {
        plat::Folder* folder;
        const char* name;
        plat::EntryKind kind;
    } kinds[] = {
        {top.get(), "a", plat::EntryKind::directory},
        {a.get(), "l", plat::EntryKind::link},
        {b.get(), "g.txt", plat::EntryKind::file},
    };
    for (const auto& k : kinds) {
        plat::EntryKind kind = plat::EntryKind::other;
        EXPECT_TRUE(plat::folder_entry_kind(k.folder, k.name, &kind)) << k.name;
        EXPECT_EQ(kind, k.kind) << k.name;
    }
    plat::EntryKind kind;
    EXPECT_FALSE(plat::folder_entry_kind(b.get(), "f.txt", &kind));
    EXPECT_EQ(fs::read_symlink(d / "out/a/l"), "b c/g.txt");
    EXPECT_EQ(tsup::read_file(d / "out/a/l"), "deep");

    EXPECT_FALSE(plat::folder_remove(top.get(), "a"));  // a folder that holds anything stays
    EXPECT_TRUE(plat::folder_remove(a.get(), "l"));     // the link, not its file
    EXPECT_TRUE(fs::exists(d / "out/a/b c/g.txt"));
    EXPECT_TRUE(plat::folder_remove(b.get(), "g.txt"));
    EXPECT_TRUE(plat::folder_remove(a.get(), "b c"));  // an empty folder
    EXPECT_TRUE(fs::is_empty(d / "out/a"));
}

TEST(Folder, ALinkOrAFileIsNeverTakenForAFolder) {
    TempDir d;
    fs::create_directory(d / "victim");
    fs::create_directory(d / "out");
    fs::create_directory_symlink(d / "victim", d / "out/link");
    fs::create_directory_symlink(d / "victim", d / "top-link");
    d.write("out/file", "a file");
    FileError err;
    Held top = open_top(d / "out", false, &err);
    ASSERT_TRUE(top);
    const struct {
        const char* name;
        bool make;
        FileError expected;
    } cases[] = {
        {"link", false, FileError::is_link},
        {"link", true, FileError::is_link},
        {"file", false, FileError::exists},
        {"file", true, FileError::exists},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.make ? " made" : ""));
        EXPECT_FALSE(open_sub(top, c.name, c.make, &err));
        EXPECT_EQ(err, c.expected);
    }
    EXPECT_FALSE(open_top(d / "top-link", true, &err));
    EXPECT_EQ(err, FileError::is_link);
    EXPECT_FALSE(open_top(d / "out/file", true, &err));
    EXPECT_EQ(err, FileError::exists);
    EXPECT_TRUE(fs::is_empty(d / "victim"));
}

TEST(Folder, AFolderSwappedForALinkOnceOpenLeadsNowhereNew) {
    // Both the folder held and one below it: whatever their paths lead to
    // by now, the files go where the folders are.
    TempDir d;
    fs::create_directory(d / "victim");
    FileError err;
    Held top = open_top(d / "out", true, &err);
    Held sub = open_sub(top, "sub", true, &err);
    ASSERT_TRUE(top && sub);
    fs::rename(d / "out/sub", d / "out/moved");
    fs::create_directory_symlink(d / "victim", d / "out/sub");
    fs::rename(d / "out", d / "gone");
    fs::create_directory_symlink(d / "victim", d / "out");

    ASSERT_TRUE(write_in(sub.get(), "a.txt", "in sub", false, &err));
    ASSERT_TRUE(write_in(top.get(), "b.txt", "in top", true, &err));
    EXPECT_FALSE(open_sub(top, "sub", true, &err));  // the link put in its place
    EXPECT_EQ(err, FileError::is_link);
    EXPECT_TRUE(fs::is_empty(d / "victim"));
    EXPECT_EQ(tsup::read_file(d / "gone/moved/a.txt"), "in sub");
    EXPECT_EQ(tsup::read_file(d / "gone/b.txt"), "in top");
}

// ---- Whole files inside a folder

// The two ways a whole file is made: unnamed and linked in, or under a
// temporary name where the file system makes no unnamed files.
enum class Form { unnamed, temporary_name };

class WholeFileIn : public ::testing::TestWithParam<Form> {
protected:
    void SetUp() override {
        if (GetParam() == Form::temporary_name) refusal_ = std::make_unique<NoUnnamedFiles>(EOPNOTSUPP);
        else if (!offers_unnamed(d_)) GTEST_SKIP() << "no O_TMPFILE on the test folder's file system";
    }
    TempDir d_;
    std::unique_ptr<NoUnnamedFiles> refusal_;
};

TEST_P(WholeFileIn, NothingIsNamedBeforeTheCommitAndOnlyTheFileAfterIt) {
    FileError err;
    Held top = open_top(d_.path(), false, &err);
    plat::WholeFile w;
    ASSERT_TRUE(plat::whole_file_begin_in(top.get(), "new.c", false, &w, &err));
    ASSERT_TRUE(plat::file_write(w.file, "whole", 5));
    ASSERT_TRUE(plat::file_flush(w.file));
    const std::vector<std::string> during = d_.files();
    const std::vector<std::string> expected =
        GetParam() == Form::unnamed ? std::vector<std::string>{} : std::vector<std::string>{"qb000000.$$$"};
    EXPECT_EQ(during, expected);
    ASSERT_TRUE(plat::whole_file_commit_in(&w, "new.c", &err));
    EXPECT_EQ(w.file, nullptr);
    EXPECT_EQ(d_.files(), std::vector<std::string>{"new.c"});
    EXPECT_EQ(d_.read("new.c"), "whole");

    // Abandoned: nothing left.
    ASSERT_TRUE(plat::whole_file_begin_in(top.get(), "other.c", true, &w, &err));
    ASSERT_TRUE(plat::file_write(w.file, "half", 4));
    plat::whole_file_abandon(&w);
    EXPECT_EQ(d_.files(), std::vector<std::string>{"new.c"});
}

TEST_P(WholeFileIn, ReplacesOnlyWhenAskedAndNeverThroughALink) {
    const struct {
        const char* what;
        bool replace;
        bool begun;          // begin accepts the name (a name taken is found by the commit)
        FileError expected;  // of begin, or else of the commit
        const char* left;    // what the name holds after: the new bytes, or what was there
    } cases[] = {
        {"free", false, true, FileError::none, "new"},
        {"free", true, true, FileError::none, "new"},
        {"file", false, true, FileError::exists, "old"},
        {"file", true, true, FileError::none, "new"},
        {"link", false, true, FileError::exists, nullptr},
        {"link", true, true, FileError::none, "new"},
        {"dangling", true, true, FileError::none, "new"},
        {"read-only", true, false, FileError::access, "old"},
        {"link to read-only", true, false, FileError::access, nullptr},
        {"folder", true, false, FileError::access, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.what) + (c.replace ? ", replacing" : ""));
        TempDir d;
        d.write("victim", "not to be touched");
        const std::string what = c.what;
        if (what == "file" || what == "read-only") d.write("t", "old");
        if (what == "read-only") fs::permissions(d / "t", fs::perms::owner_read);
        if (what == "link") fs::create_symlink(d / "victim", d / "t");
        if (what == "dangling") fs::create_symlink(d / "nowhere", d / "t");
        if (what == "link to read-only") {
            fs::permissions(d / "victim", fs::perms::owner_read);
            fs::create_symlink(d / "victim", d / "t");
        }
        if (what == "folder") fs::create_directory(d / "t");
        const std::vector<std::string> before = d.files();
        FileError err;
        Held top = open_top(d.path(), false, &err);
        plat::WholeFile w;
        bool begun = plat::whole_file_begin_in(top.get(), "t", c.replace, &w, &err);
        EXPECT_EQ(begun, c.begun);
        if (begun) {
            ASSERT_TRUE(plat::file_write(w.file, "new", 3));
            EXPECT_EQ(plat::whole_file_commit_in(&w, "t", &err), c.expected == FileError::none);
        }
        EXPECT_EQ(err, c.expected);
        EXPECT_EQ(d.read("victim"), "not to be touched");
        if (c.left) {
            EXPECT_FALSE(fs::is_symlink(d / "t"));
            EXPECT_EQ(d.read("t"), c.left);
        }
        if (c.expected != FileError::none) {
            EXPECT_EQ(d.files(), before);  // nothing made
        }
        fs::permissions(d / "victim", fs::perms::owner_all);
    }
}

TEST_P(WholeFileIn, ANameTakenBetweenBeginAndCommitIsNeverReplacedUnlessAsked) {
    // A read-only file made meanwhile is refused by the commit as the begin
    // refuses one that is there already.
    const struct {
        bool replace;
        bool read_only;
        FileError expected;
    } cases[] = {{false, false, FileError::exists}, {true, false, FileError::none}, {true, true, FileError::access}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.replace ? "replacing" : "not replacing") + (c.read_only ? " a read-only file" : ""));
        TempDir d;
        FileError err;
        Held top = open_top(d.path(), false, &err);
        plat::WholeFile w;
        ASSERT_TRUE(plat::whole_file_begin_in(top.get(), "t", c.replace, &w, &err));
        ASSERT_TRUE(plat::file_write(w.file, "ours", 4));
        d.write("t", "another run's");
        if (c.read_only) fs::permissions(d / "t", fs::perms::owner_read);
        EXPECT_EQ(plat::whole_file_commit_in(&w, "t", &err), c.expected == FileError::none);
        EXPECT_EQ(err, c.expected);
        EXPECT_EQ(d.read("t"), c.expected == FileError::none ? "ours" : "another run's");
        EXPECT_EQ(d.files(), std::vector<std::string>{"t"});  // no temporary name left
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, WholeFileIn, ::testing::Values(Form::unnamed, Form::temporary_name),
                         [](const auto& p) { return p.param == Form::unnamed ? "Unnamed" : "TemporaryName"; });

TEST(WholeFileIn, AFileSystemThatRefusesUnnamedFilesIsAskedOncePerFolderNotPerFile) {
    // Each error by which a file system refuses them; below the folder on the
    // same file system, it is not asked again either.
    for (int e : {EOPNOTSUPP, EISDIR, EINVAL}) {
        SCOPED_TRACE(e);
        TempDir d;
        NoUnnamedFiles refusal(e);
        FileError err;
        Held top = open_top(d.path(), false, &err);
        for (const char* name : {"a", "b", "c"}) ASSERT_TRUE(write_in(top.get(), name, name, true, &err)) << name;
        Held sub = open_sub(top, "sub", true, &err);
        ASSERT_TRUE(write_in(sub.get(), "d", "d", false, &err));
        EXPECT_EQ(g_unnamed_asks, 1);
        EXPECT_EQ(d.files(), (std::vector<std::string>{"a", "b", "c"}));
        EXPECT_EQ(d.read("b"), "b");
        EXPECT_EQ(d.read("sub/d"), "d");
    }
    // Any other failure is the begin's own, and nothing is made.
    TempDir d;
    NoUnnamedFiles refusal(EACCES);
    FileError err;
    Held top = open_top(d.path(), false, &err);
    plat::WholeFile w;
    EXPECT_FALSE(plat::whole_file_begin_in(top.get(), "a", true, &w, &err));
    EXPECT_EQ(err, FileError::access);
    EXPECT_EQ(d.files(), std::vector<std::string>{});
}

// The table's linkat, refusing to name a file by its descriptor alone as a
// kernel does to a process without the capability to read any file.
int g_by_descriptor_asks = 0;
int (*g_real_linkat)(int, const char*, int, const char*, int);

int linkat_refusing_descriptor(int from_dir, const char* from, int to_dir, const char* to, int flags) {
    if (flags & AT_EMPTY_PATH) {
        ++g_by_descriptor_asks;
        errno = ENOENT;
        return -1;
    }
    return g_real_linkat(from_dir, from, to_dir, to, flags);
}

TEST(WholeFileIn, WhereAFileCannotBeNamedByItsDescriptorItIsNamedThroughProcAndTheKernelAskedOnce) {
    TempDir d;
    if (!offers_unnamed(d)) GTEST_SKIP() << "no O_TMPFILE on the test folder's file system";
    g_by_descriptor_asks = 0;
    g_real_linkat = sys().linkat;
    sys().linkat = linkat_refusing_descriptor;
    FileError err;
    Held top = open_top(d.path(), false, &err);
    for (const char* name : {"a", "b", "c"}) EXPECT_TRUE(write_in(top.get(), name, name, false, &err)) << name;
    sys().linkat = g_real_linkat;
    EXPECT_EQ(d.files(), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(d.read("c"), "c");
    EXPECT_LE(g_by_descriptor_asks, 1);
}

// ---- Stamps

TEST(Stamp, ModesAndTimesAreSetWithNanosecondsAndNeverThroughALink) {
    TempDir d;
    d.write("target", "t");
    ::chmod((d / "target").c_str(), 0600);
    FileError err;
    Held top = open_top(d / "out", true, &err);
    Held sub = open_sub(top, "sub", true, &err);
    const plat::Stamp file_stamp{04751, 1234567890, 123456789};  // the set-ID bit is never set
    plat::WholeFile w;
    ASSERT_TRUE(plat::whole_file_begin_in(top.get(), "f", false, &w, &err));
    ASSERT_TRUE(plat::file_write(w.file, "bytes", 5));  // buffered: written out before the stamp
    ASSERT_TRUE(plat::file_set_stamp(w.file, file_stamp));
    ASSERT_TRUE(plat::whole_file_commit_in(&w, "f", &err));
    ASSERT_TRUE(write_in(top.get(), "g", "g", false, &err));
    ASSERT_TRUE(plat::folder_make_link(top.get(), "l", (d / "target").c_str(), &err));
    ASSERT_TRUE(plat::folder_set_entry_stamp(top.get(), "g", {0444, 1, 999999999}));
    ASSERT_TRUE(plat::folder_set_entry_stamp(top.get(), "l", {0777, 2000000000, 5}));
    ASSERT_TRUE(plat::folder_set_stamp(sub.get(), {0750, 86400, 500}));

    const struct {
        const char* path;
        mode_t mode;  // with the kind's bits
        time_t s;
        long ns;
    } expected[] = {
        {"out/f", S_IFREG | 0751, 1234567890, 123456789},
        {"out/g", S_IFREG | 0444, 1, 999999999},
        {"out/l", S_IFLNK | 0777, 2000000000, 5},
        {"out/sub", S_IFDIR | 0750, 86400, 500},
    };
    for (const auto& e : expected) {
        struct stat st = lstat_of(d / e.path);
        EXPECT_EQ(st.st_mode, e.mode) << e.path;
        EXPECT_EQ(st.st_mtim.tv_sec, e.s) << e.path;
        EXPECT_EQ(st.st_mtim.tv_nsec, e.ns) << e.path;
    }
    EXPECT_EQ(d.read("out/f"), "bytes");
    EXPECT_EQ(lstat_of(d / "target").st_mode, S_IFREG | 0600u);  // the link's target as it was
}

// Gives folder path a default access list that grants its new files' group
// what their owner has (group and mask rwx). False where the file system
// keeps no such lists.
bool give_default_acl(const fs::path& path) {
    // Version 2, then (tag, permissions, id) for the owner, the group, the
    // mask and the others.
    const uint32_t version = 2;
    const struct {
        uint16_t tag, perm;
        uint32_t id;
    } entries[] = {{0x01, 07, 0xFFFFFFFF}, {0x04, 07, 0xFFFFFFFF}, {0x10, 07, 0xFFFFFFFF}, {0x20, 05, 0xFFFFFFFF}};
    std::string acl(reinterpret_cast<const char*>(&version), sizeof version);
    acl.append(reinterpret_cast<const char*>(entries), sizeof entries);
    return ::setxattr(path.c_str(), "system.posix_acl_default", acl.data(), acl.size(), 0) == 0;
}

TEST(Stamp, AFileGetsItsModeWhateverTheCreationMaskOrTheFoldersAccessList) {
    // A file made with the very bits it is to have keeps them without a
    // change; any other is changed. Each case in a child of its own, which
    // sets its mask before its first folder is opened.
    const struct {
        mode_t mask;
        bool acl;      // the folder has a default access list
        uint16_t mode;  // the stamp's
    } cases[] = {{022, false, 0644}, {022, false, 0755}, {077, false, 0644}, {0, false, 0600}, {022, true, 0644}};
    for (const auto& c : cases) {
        SCOPED_TRACE("mask " + std::to_string(c.mask) + (c.acl ? ", access list" : "") + ", mode " +
                     std::to_string(c.mode));
        TempDir d;
        fs::create_directory(d / "out");
        if (c.acl && !give_default_acl(d / "out")) GTEST_SKIP() << "no access lists on the test folder's file system";
        pid_t pid = fork();
        if (pid == 0) {
            ::umask(c.mask);
            FileError err;
            plat::Folder* top = plat::folder_open((d / "out").c_str(), false, &err);
            plat::WholeFile w;
            bool ok = top && plat::whole_file_begin_in(top, "f", false, &w, &err) &&
                      plat::file_set_stamp(w.file, {c.mode, 1, 0}) && plat::whole_file_commit_in(&w, "f", &err);
            _exit(ok ? 0 : 1);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_EQ(lstat_of(d / "out/f").st_mode & 07777, c.mode);
    }
}

// ---- The walk's side

TEST(Walk, EachEntryCarriesItsModeTimeAndLinkTarget) {
    TempDir d;
    d.write("f", "file");
    ::chmod((d / "f").c_str(), 04755);
    fs::create_directory(d / "dir");
    ::chmod((d / "dir").c_str(), 0700);
    const std::string odd_target = std::string("to \xff\xfe/") + std::string(300, 'x');
    ASSERT_EQ(::symlink(odd_target.c_str(), (d / "link").c_str()), 0);
    const struct timespec times[2] = {{0, UTIME_OMIT}, {1600000000, 987654321}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (d / "f").c_str(), times, 0), 0);

    plat::DirScan* scan = plat::fs_open_scan(d.path().c_str());
    ASSERT_NE(scan, nullptr);
    plat::DirItem item;
    bool failed = false;
    int seen = 0;
    while (plat::fs_next_entry(scan, &item, &failed)) {
        const std::string name = item.name;
        struct stat st = lstat_of(d / name);
        EXPECT_EQ(item.mode, st.st_mode & 07777) << name;
        EXPECT_EQ(item.mtime_s, st.st_mtim.tv_sec) << name;
        EXPECT_EQ(item.mtime_ns, static_cast<uint32_t>(st.st_mtim.tv_nsec)) << name;
        char target[512];
        plat::LinkTarget got = plat::fs_scan_link(scan, item.name, target, sizeof target);
        if (name == "link") {
            ASSERT_EQ(got, plat::LinkTarget::found);
            EXPECT_EQ(std::string(target), odd_target);  // its bytes as they are
            EXPECT_EQ(plat::fs_scan_link(scan, item.name, target, 300), plat::LinkTarget::too_long);
        } else {
            EXPECT_EQ(got, plat::LinkTarget::none) << name;
        }
        ++seen;
    }
    EXPECT_FALSE(failed);
    EXPECT_EQ(seen, 3);
    plat::fs_close_scan(scan);
    EXPECT_EQ(lstat_of(d / "f").st_mode & 07777, 04755u);
    EXPECT_EQ(lstat_of(d / "f").st_mtim.tv_nsec, 987654321);
}

TEST(Walk, AFileIsOpenedFromItsScanOnlyIfItIsTheOneTheWalkSaw) {
    const struct {
        const char* what;
        FileError expected;
    } cases[] = {
        {"as it was", FileError::none},
        {"rewritten in place", FileError::none},  // the same file
        {"another file renamed over it", FileError::changed},
        {"a link put in its place", FileError::changed},
        {"a pipe put in its place", FileError::changed},
        {"removed", FileError::not_found},
        {"its folder swapped for a link", FileError::none},  // the scan holds the folder itself
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir d;
        d.write("secret", "outside");
        fs::create_directory(d / "tree");
        d.write("tree/f", "the walk's");
        plat::DirScan* scan = plat::fs_open_scan((d / "tree").c_str());
        ASSERT_NE(scan, nullptr);
        plat::DirItem item;
        bool failed;
        ASSERT_TRUE(plat::fs_next_entry(scan, &item, &failed));
        const std::string what = c.what;
        if (what == "rewritten in place") d.write("tree/f", "the walk's, rewritten");
        if (what == "another file renamed over it") {
            d.write("tree/g", "another");
            fs::rename(d / "tree/g", d / "tree/f");
        }
        if (what == "a link put in its place" || what == "a pipe put in its place" || what == "removed") {
            fs::remove(d / "tree/f");
        }
        if (what == "a link put in its place") fs::create_symlink(d / "secret", d / "tree/f");
        if (what == "a pipe put in its place") {
            ASSERT_EQ(::mkfifo((d / "tree/f").c_str(), 0644), 0);
        }
        if (what == "its folder swapped for a link") {
            fs::rename(d / "tree", d / "moved");
            d.write("f", "outside");
            fs::create_directory_symlink(d.path(), d / "tree");
        }
        FileError err = FileError::io;
        plat::File* f = plat::fs_open_scanned(scan, item, &err);
        EXPECT_EQ(err, c.expected);
        EXPECT_EQ(f != nullptr, c.expected == FileError::none);
        if (f) {
            char buf[64];
            int32_t n = plat::file_read(f, buf, sizeof buf);
            ASSERT_GT(n, 0);
            EXPECT_EQ(std::string(buf, static_cast<size_t>(n)).substr(0, 10), "the walk's");
            plat::file_close(f);
        }
        plat::fs_close_scan(scan);
    }
}

// ---- A run killed or stopped at any step of a whole file

constexpr size_t KILL_FILE_BYTES = 100000;  // several writes of the file buffer

// Every call of the table a whole file's making goes through counts; the
// one numbered g_strike raises g_signal before it is made.
int g_calls = 0;
int g_strike = 0;
int g_signal = 0;
plat::host::SysTable g_real;

void step() {
    if (++g_calls == g_strike) raise(g_signal);
}
int s_openat(int dir, const char* p, int fl, mode_t m) { return step(), g_real.openat(dir, p, fl, m); }
ssize_t s_pwrite(int fd, const void* b, size_t n, off_t at) { return step(), g_real.pwrite(fd, b, n, at); }
int s_close(int fd) { return step(), g_real.close(fd); }
int s_linkat(int a, const char* f, int b, const char* t, int fl) { return step(), g_real.linkat(a, f, b, t, fl); }
int s_renameat(int a, const char* f, int b, const char* t) { return step(), g_real.renameat(a, f, b, t); }
int s_unlinkat(int dir, const char* p, int fl) { return step(), g_real.unlinkat(dir, p, fl); }

// In a child: makes t whole in d, the signal raised at call number strike.
// Returns the child's status.
int make_stopped_at(const TempDir& d, Form form, bool replace, int sig, int strike) {
    pid_t pid = fork();
    if (pid != 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        return status;
    }
    plat::interrupt_set_line("");
    g_real = sys();
    g_calls = 0;
    g_strike = strike;
    g_signal = sig;
    if (form == Form::temporary_name) {
        g_refusal = EOPNOTSUPP;
        g_real_openat = g_real.openat;
        g_real.openat = openat_refusing_unnamed;
    }
    sys().openat = s_openat;
    sys().pwrite = s_pwrite;
    sys().close = s_close;
    sys().linkat = s_linkat;
    sys().renameat = s_renameat;
    sys().unlinkat = s_unlinkat;
    FileError err;
    plat::Folder* top = plat::folder_open(d.path().c_str(), false, &err);
    bool ok = top && write_in(top, "t", std::string(KILL_FILE_BYTES, 'n'), replace, &err);
    _exit(ok ? 0 : 1);
}

TEST(StopAtEachStep, LeavesNoNameButWholeFiles) {
    // A kill, which nothing can clean up after, where the file is unnamed
    // until it is whole; a stop signal, whose handler removes a temporary
    // name, where the file system makes no unnamed files.
    const struct {
        Form form;
        int sig;
    } cases[] = {{Form::unnamed, SIGKILL}, {Form::temporary_name, SIGTERM}};
    const std::string fresh(KILL_FILE_BYTES, 'n');
    for (const auto& c : cases) {
        for (bool replace : {false, true}) {
            SCOPED_TRACE(std::string(c.form == Form::unnamed ? "unnamed" : "temporary name") +
                         (replace ? ", replacing" : ""));
            int strike = 1;
            for (;; ++strike) {
                ASSERT_LT(strike, 100) << "the file was never made";
                TempDir d;
                if (c.form == Form::unnamed && !offers_unnamed(d)) GTEST_SKIP() << "no O_TMPFILE here";
                if (replace) d.write("t", "old");
                int status = make_stopped_at(d, c.form, replace, c.sig, strike);
                // A stop signal's handler ends the run with 128 plus its number.
                const bool finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
                const bool stopped = (WIFSIGNALED(status) && WTERMSIG(status) == c.sig) ||
                                     (WIFEXITED(status) && WEXITSTATUS(status) == 128 + c.sig);
                EXPECT_TRUE(finished || stopped) << "status " << status << " at call " << strike;
                // Every name holds the old file or the whole new one.
                for (const std::string& name : d.files()) {
                    const std::string bytes = d.read(name);
                    EXPECT_TRUE(bytes == fresh || (bytes == "old" && name == "t"))
                        << name << " holds " << bytes.size() << " bytes after a stop at call " << strike;
                }
                if (finished) {
                    EXPECT_EQ(d.files(), std::vector<std::string>{"t"});
                    EXPECT_EQ(d.read("t"), fresh);
                    break;
                }
            }
            EXPECT_GT(strike, 3);  // the steps were each stopped at
        }
    }
}

}  // namespace
