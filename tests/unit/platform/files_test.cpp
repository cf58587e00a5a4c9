// The host file layer: buffered reads and writes at any position, lengths,
// and DOS name resolution (case and backslashes).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <fstream>

#include <string>
#include <vector>

#include "e2e.h"
#include "platform/files.h"
#include "platform/filesys.h"
#include "sys.h"

namespace {

using tsup::TempDir;

std::string p(const TempDir& d, const char* name) { return (d / name).string(); }

TEST(Files, WriteSeekReadBack) {
    TempDir d;
    plat::File* f = plat::file_open(p(d, "x.bin").c_str(), plat::OpenMode::create_update);
    ASSERT_NE(f, nullptr);
    std::string big(100000, 'q');
    ASSERT_TRUE(plat::file_write(f, "hello", 5));
    ASSERT_TRUE(plat::file_write(f, big.data(), static_cast<uint32_t>(big.size())));
    uint32_t len = 0;
    ASSERT_TRUE(plat::file_length(f, &len));
    EXPECT_EQ(len, 100005u);
    ASSERT_TRUE(plat::file_seek_set(f, 1));
    char buf[4];
    EXPECT_EQ(plat::file_read(f, buf, 4), 4);
    EXPECT_EQ(std::string(buf, 4), "ello");
    ASSERT_TRUE(plat::file_seek_set(f, 2));
    ASSERT_TRUE(plat::file_write(f, "LL", 2));
    ASSERT_TRUE(plat::file_seek_end(f, 2));
    uint32_t pos = 0;
    ASSERT_TRUE(plat::file_tell(f, &pos));
    EXPECT_EQ(pos, 100003u);
    EXPECT_EQ(plat::file_read(f, buf, 4), 2);
    EXPECT_EQ(plat::file_read(f, buf, 4), 0);
    ASSERT_TRUE(plat::file_set_length(f, 3));
    ASSERT_TRUE(plat::file_close(f));
    EXPECT_EQ(d.read("x.bin"), "heL");
}

TEST(Files, ReadOnlyRefusesWrites) {
    TempDir d;
    d.write("r.txt", "abc");
    plat::File* f = plat::file_open(p(d, "r.txt").c_str(), plat::OpenMode::read);
    ASSERT_NE(f, nullptr);
    EXPECT_FALSE(plat::file_write(f, "x", 1));
    EXPECT_TRUE(plat::file_failed(f));
    plat::file_close(f);
    EXPECT_EQ(d.read("r.txt"), "abc");
}

TEST(Files, MissingFileAndDirectoryAreReported) {
    TempDir d;
    plat::FileError e;
    EXPECT_EQ(plat::file_open(p(d, "none").c_str(), plat::OpenMode::read, 0, &e), nullptr);
    EXPECT_EQ(e, plat::FileError::not_found);
    std::filesystem::create_directory(d / "sub");
    EXPECT_EQ(plat::file_open(p(d, "sub").c_str(), plat::OpenMode::read, 0, &e), nullptr);
}

// A pipe or a device is refused in every mode, and the open returns at once:
// with nothing at the pipe's other end an ordinary open of it would wait
// for ever, which alarm() turns into a failure of the test.
TEST(Files, APipeOrADeviceIsNotARegularFileAndNoOpenWaits) {
    TempDir d;
    ASSERT_EQ(mkfifo(p(d, "pipe.c").c_str(), 0666), 0);
    const std::string pipe = p(d, "PIPE.C");  // resolved as any name is
    const plat::OpenMode modes[] = {plat::OpenMode::read, plat::OpenMode::update, plat::OpenMode::create,
                                    plat::OpenMode::create_update};
    alarm(10);
    for (const std::string& name : {pipe, std::string("/dev/null")}) {
        for (plat::OpenMode mode : modes) {
            for (uint8_t flags : {uint8_t{plat::open_default}, uint8_t{plat::open_no_follow | plat::open_lock}}) {
                plat::FileError err = plat::FileError::none;
                EXPECT_EQ(plat::file_open(name.c_str(), mode, flags, &err), nullptr) << name;
                EXPECT_EQ(err, plat::FileError::not_regular)
                    << name << " mode " << int(mode) << " flags " << int(flags);
            }
        }
    }
    alarm(0);
    EXPECT_EQ(d.files(), std::vector<std::string>{"pipe.c"}) << "the pipe is still there, nothing else was made";
}

TEST(Files, NamesResolveIgnoringCaseAndBackslashes) {
    TempDir d;
    d.write("Src/Makefile", "all:");
    std::string dos = d.path().string() + "\\src\\makefile";
    plat::File* f = plat::file_open(dos.c_str(), plat::OpenMode::read);
    ASSERT_NE(f, nullptr);
    char buf[8];
    EXPECT_EQ(plat::file_read(f, buf, 8), 4);
    plat::file_close(f);
    plat::FileStatus st;
    EXPECT_TRUE(plat::fs_status(dos.c_str(), &st));
    EXPECT_EQ(st.size_bytes, 4u);
}

TEST(Files, ExactMatchWinsAndTwoCandidatesAreNotFound) {
    TempDir d;
    d.write("A.txt", "upper");
    d.write("a.TXT", "mixed");
    plat::File* f = plat::file_open(p(d, "A.txt").c_str(), plat::OpenMode::read);
    ASSERT_NE(f, nullptr);
    plat::file_close(f);
    EXPECT_EQ(plat::file_open(p(d, "a.txt").c_str(), plat::OpenMode::read), nullptr);
}

TEST(Files, CreateUsesTheNameAsGivenOrTheExistingEntry) {
    TempDir d;
    plat::File* f = plat::file_open(p(d, "New.C").c_str(), plat::OpenMode::create);
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(plat::file_close(f));
    EXPECT_TRUE(d.exists("New.C"));
    f = plat::file_open(p(d, "new.c").c_str(), plat::OpenMode::create);
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(plat::file_write(f, "z", 1));
    ASSERT_TRUE(plat::file_close(f));
    EXPECT_EQ(d.files(), std::vector<std::string>{"New.C"});
    EXPECT_EQ(d.read("New.C"), "z");
}

TEST(Files, NoFollowRefusesALink) {
    TempDir d;
    d.write("target", "keep");
    std::filesystem::create_symlink(d / "target", d / "link");
    plat::FileError e;
    EXPECT_EQ(plat::file_open(p(d, "link").c_str(), plat::OpenMode::create, plat::open_no_follow, &e), nullptr);
    EXPECT_EQ(e, plat::FileError::is_link);
    EXPECT_EQ(d.read("target"), "keep");
}

// A second name of a file is refused for writing, with or without the lock,
// and nothing is cut; reading through it is harmless.
TEST(Files, NoFollowRefusesToWriteAFileWithAnotherName) {
    TempDir d;
    d.write("target", "keep");
    std::filesystem::create_hard_link(d / "target", d / "second");
    for (plat::OpenMode mode : {plat::OpenMode::create, plat::OpenMode::create_update, plat::OpenMode::update}) {
        for (uint8_t lock : {uint8_t{0}, uint8_t{plat::open_lock}}) {
            plat::FileError e = plat::FileError::none;
            EXPECT_EQ(plat::file_open(p(d, "second").c_str(), mode, plat::open_no_follow | lock, &e), nullptr);
            EXPECT_EQ(e, plat::FileError::other_name);
        }
    }
    EXPECT_EQ(d.read("target"), "keep");
    plat::File* f = plat::file_open(p(d, "second").c_str(), plat::OpenMode::read, plat::open_no_follow);
    EXPECT_NE(f, nullptr);
    plat::file_close(f);
}

TEST(Files, InstallRenamesWhileHeldAndTheNameStartsAfresh) {
    TempDir d;
    d.write("s.$$$", "old");
    plat::File* a = plat::file_open(p(d, "s.$$$").c_str(), plat::OpenMode::create, plat::open_lock);
    ASSERT_NE(a, nullptr);
    ASSERT_TRUE(plat::file_write(a, "new", 3));
    ASSERT_TRUE(plat::file_install(a, p(d, "s.$$$").c_str(), p(d, "lib.arc").c_str()));
    EXPECT_EQ(d.read("lib.arc"), "new");
    EXPECT_FALSE(d.exists("s.$$$"));
    plat::File* b = plat::file_open(p(d, "s.$$$").c_str(), plat::OpenMode::create, plat::open_lock);
    ASSERT_NE(b, nullptr);
    plat::file_close(b);
    EXPECT_EQ(d.read("s.$$$"), "");
    EXPECT_EQ(d.read("lib.arc"), "new");
}

// A sync asks the system again only after something changed the file; the
// install syncs what is not yet synced, then the directory.
TEST(Files, ASyncWithNothingWrittenSinceTheLastIsNotRepeated) {
    static int fsyncs;
    struct CountFsync {
        int (*real)(int) = plat::host::sys().fsync;
        CountFsync() {
            fsyncs = 0;
            plat::host::sys().fsync = [](int fd) {
                ++fsyncs;
                return ::fsync(fd);
            };
        }
        ~CountFsync() { plat::host::sys().fsync = real; }
    } counting;
    TempDir d;
    plat::File* f = plat::file_open(p(d, "s.$$$").c_str(), plat::OpenMode::create, plat::open_lock);
    ASSERT_NE(f, nullptr);
    struct Step {
        const char* what;
        bool (*run)(plat::File*);
        int fsyncs_after;
    } steps[] = {
        {"first sync", [](plat::File* h) { return plat::file_sync(h); }, 1},
        {"sync again", [](plat::File* h) { return plat::file_sync(h); }, 1},
        {"write", [](plat::File* h) { return plat::file_write(h, "abc", 3); }, 1},
        {"sync after a write", [](plat::File* h) { return plat::file_sync(h); }, 2},
        {"flush", [](plat::File* h) { return plat::file_flush(h); }, 2},
        {"sync after a flush only", [](plat::File* h) { return plat::file_sync(h); }, 2},
        {"cut", [](plat::File* h) { return plat::file_set_length(h, 2); }, 2},
        {"sync after a cut", [](plat::File* h) { return plat::file_sync(h); }, 3},
    };
    for (const Step& s : steps) {
        ASSERT_TRUE(s.run(f)) << s.what;
        EXPECT_EQ(fsyncs, s.fsyncs_after) << s.what;
    }
    // Synced already: the install syncs only the directory.
    ASSERT_TRUE(plat::file_install(f, p(d, "s.$$$").c_str(), p(d, "lib.arc").c_str()));
    EXPECT_EQ(fsyncs, 4);
    EXPECT_EQ(d.read("lib.arc"), "ab");
    // Written since: the file and the directory.
    plat::File* g = plat::file_open(p(d, "t.$$$").c_str(), plat::OpenMode::create, plat::open_lock);
    ASSERT_NE(g, nullptr);
    ASSERT_TRUE(plat::file_write(g, "new", 3));
    ASSERT_TRUE(plat::file_install(g, p(d, "t.$$$").c_str(), p(d, "lib.arc").c_str()));
    EXPECT_EQ(fsyncs, 6);
    EXPECT_EQ(d.read("lib.arc"), "new");
}

// A durable file hands every byte it has written to the disk as it goes, in
// a few ranges that follow one another from its start; any other file
// leaves that to the system.
TEST(Files, ADurableFileHandsItsBytesToTheDiskAsItGoes) {
    static std::vector<std::pair<off_t, off_t>> ranges;
    struct RecordWriteOut {
        int (*real)(int, off_t, off_t) = plat::host::sys().write_out;
        RecordWriteOut() {
            ranges.clear();
            plat::host::sys().write_out = [](int, off_t from, off_t n) {
                ranges.emplace_back(from, n);
                return 0;
            };
        }
        ~RecordWriteOut() { plat::host::sys().write_out = real; }
    } recording;
    TempDir d;
    const std::string piece(10000, 'd');
    const uint32_t pieces = 200;  // 2,000,000 bytes
    for (uint8_t flags : {uint8_t{plat::open_durable}, uint8_t{plat::open_default}}) {
        ranges.clear();
        plat::File* f = plat::file_open(p(d, "s.$$$").c_str(), plat::OpenMode::create, flags);
        ASSERT_NE(f, nullptr);
        for (uint32_t i = 0; i < pieces; ++i) ASSERT_TRUE(plat::file_write(f, piece.data(), 10000));
        ASSERT_TRUE(plat::file_sync(f));
        ASSERT_TRUE(plat::file_close(f));
        if (flags == plat::open_default) {
            EXPECT_TRUE(ranges.empty()) << ranges.size() << " ranges handed over for a file not durable";
            continue;
        }
        ASSERT_GE(ranges.size(), 2u);
        EXPECT_LE(ranges.size(), 8u);
        off_t next = 0;
        for (const auto& [from, n] : ranges) {
            EXPECT_EQ(from, next) << "the ranges leave a gap or overlap";
            next = from + n;
        }
        // What the last range leaves is less than one more range: the sync's.
        EXPECT_GT(next, off_t{2000000} - off_t{256 << 10});
        EXPECT_LE(next, off_t{2000000});
    }
}

// Records the length asked of every raw read while it lives.
std::vector<size_t> asked;
struct CountReads {
    ssize_t (*real)(int, void*, size_t, off_t) = plat::host::sys().pread;
    CountReads() {
        asked.clear();
        plat::host::sys().pread = [](int fd, void* b, size_t n, off_t at) {
            asked.push_back(n);
            return ::pread(fd, b, n, at);
        };
    }
    ~CountReads() { plat::host::sys().pread = real; }
};

TEST(Files, AShortReadOfARegularFileIsItsEnd) {
    CountReads counting;
    TempDir d;
    d.write("a.c", "0123456789");
    plat::File* f = plat::file_open(p(d, "A.C").c_str(), plat::OpenMode::read);
    ASSERT_NE(f, nullptr);
    uint32_t len = 0;
    ASSERT_TRUE(plat::file_length(f, &len));
    EXPECT_EQ(len, 10u);
    char buf[100];
    EXPECT_EQ(plat::file_read(f, buf, sizeof buf), 10);
    EXPECT_EQ(std::string(buf, 10), "0123456789");
    EXPECT_EQ(asked.size(), 1u) << "no second read to learn that the file ends";
    EXPECT_EQ(plat::file_read(f, buf, sizeof buf), 0);
    EXPECT_TRUE(plat::file_close(f));
}

// Every raw read and write names its own position: the calls of a file
// written and read from its start to its end follow one another without a
// gap, and a jump goes to the bytes at the new position.
TEST(Files, EachRawReadAndWriteIsAtThePositionOfItsBytes) {
    struct Call {
        off_t at;
        size_t n;
    };
    static std::vector<Call> calls;
    struct Recording {
        ssize_t (*read)(int, void*, size_t, off_t) = plat::host::sys().pread;
        ssize_t (*write)(int, const void*, size_t, off_t) = plat::host::sys().pwrite;
        Recording() {
            plat::host::sys().pread = [](int fd, void* b, size_t n, off_t at) {
                calls.push_back({at, n});
                return ::pread(fd, b, n, at);
            };
            plat::host::sys().pwrite = [](int fd, const void* b, size_t n, off_t at) {
                calls.push_back({at, n});
                return ::pwrite(fd, b, n, at);
            };
        }
        ~Recording() {
            plat::host::sys().pread = read;
            plat::host::sys().pwrite = write;
        }
    } recording;
    // The calls recorded since the last look cover [0, end) in order.
    auto follow_on = [](off_t end) {
        off_t next = 0;
        for (const Call& c : calls) {
            EXPECT_EQ(c.at, next);
            next = c.at + static_cast<off_t>(c.n);
        }
        EXPECT_GE(next, end);
        calls.clear();
    };
    TempDir d;
    std::string bytes(100000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + i % 23);
    calls.clear();
    plat::File* w = plat::file_open(p(d, "a.bin").c_str(), plat::OpenMode::create);
    ASSERT_NE(w, nullptr);
    for (size_t at = 0; at < bytes.size(); at += 25000) ASSERT_TRUE(plat::file_write(w, bytes.data() + at, 25000));
    ASSERT_TRUE(plat::file_close(w));
    follow_on(100000);

    plat::File* f = plat::file_open(p(d, "a.bin").c_str(), plat::OpenMode::read);
    ASSERT_NE(f, nullptr);
    std::string got(bytes.size(), '\0');
    for (size_t at = 0; at < got.size(); at += 10000) ASSERT_EQ(plat::file_read(f, &got[at], 10000), 10000);
    EXPECT_EQ(got, bytes);
    follow_on(100000);
    char rec[19];
    ASSERT_TRUE(plat::file_seek_set(f, 123));
    ASSERT_EQ(plat::file_read(f, rec, sizeof rec), 19);
    EXPECT_EQ(std::string(rec, sizeof rec), bytes.substr(123, 19));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].at, 123);
    EXPECT_TRUE(plat::file_close(f));
}

TEST(Files, AFileWithoutWritePermissionIsReadOnly) {
    TempDir d;
    d.write("ro.arc", "x");
    std::filesystem::permissions(d / "ro.arc", std::filesystem::perms::owner_read);
    EXPECT_EQ(plat::file_open(p(d, "ro.arc").c_str(), plat::OpenMode::update), nullptr);
    plat::File* f = plat::file_open(p(d, "ro.arc").c_str(), plat::OpenMode::read);
    EXPECT_NE(f, nullptr);
    plat::file_close(f);
}

// A file that the open itself made and then refused is removed again: here
// one made without any write permission (by the umask), which is read-only.
TEST(Files, AFileTheOpenMadeAndThenRefusedIsNotLeft) {
    TempDir d;
    const mode_t before = umask(0777);
    plat::FileError e = plat::FileError::none;
    plat::File* f = plat::file_open(p(d, "new.arc").c_str(), plat::OpenMode::create, plat::open_lock, &e);
    umask(before);
    EXPECT_EQ(f, nullptr);
    EXPECT_EQ(e, plat::FileError::access);
    EXPECT_EQ(d.files(), std::vector<std::string>{});
}

TEST(FileSystem, RenameRemoveAndFreeSpace) {
    TempDir d;
    d.write("a", "1");
    EXPECT_TRUE(plat::fs_rename(p(d, "A").c_str(), p(d, "b").c_str()));
    EXPECT_TRUE(d.exists("b"));
    EXPECT_TRUE(plat::fs_remove(p(d, "B").c_str()));
    EXPECT_FALSE(plat::fs_remove(p(d, "B").c_str()));
    uint64_t free_bytes = 0;
    EXPECT_TRUE(plat::fs_free_bytes(d.path().c_str(), &free_bytes));
    EXPECT_GT(free_bytes, 0u);
}

// An entry of any kind counts, looked at itself: a link that leads nowhere
// too, under any case of its name.
TEST(FileSystem, AnEntryExistsWhateverItIsAndALinkIsNotFollowed) {
    TempDir d;
    d.write("file.c", "x");
    ASSERT_EQ(symlink("nowhere", (d / "dangling.c").c_str()), 0);
    ASSERT_EQ(mkdir((d / "sub").c_str(), 0755), 0);
    for (const char* name : {"file.c", "FILE.C", "dangling.c", "Dangling.C", "sub"}) {
        EXPECT_TRUE(plat::fs_entry_exists(p(d, name).c_str())) << name;
    }
    EXPECT_FALSE(plat::fs_entry_exists(p(d, "nowhere").c_str()));
    EXPECT_FALSE(plat::fs_entry_exists(p(d, "sub/file.c").c_str()));
}

}  // namespace

namespace {

TEST(Files, NamesMadeMeanwhileAreFoundIgnoringCase) {
    TempDir d;
    // The first create reads the folder; what this process and others make
    // afterwards must still be found under any case.
    plat::File* f = plat::file_open(p(d, "First.c").c_str(), plat::OpenMode::create);
    ASSERT_NE(f, nullptr);
    plat::file_close(f);
    d.write("Other.TXT", "by someone else");
    f = plat::file_open(p(d, "other.txt").c_str(), plat::OpenMode::read);
    EXPECT_NE(f, nullptr);
    plat::file_close(f);
    f = plat::file_open(p(d, "FIRST.C").c_str(), plat::OpenMode::read);
    EXPECT_NE(f, nullptr);
    plat::file_close(f);
    f = plat::file_open(p(d, "first.c").c_str(), plat::OpenMode::create);
    ASSERT_NE(f, nullptr);
    plat::file_close(f);
    EXPECT_EQ(d.files(), (std::vector<std::string>{"First.c", "Other.TXT"}));
}

TEST(Files, ASpellingIsThatOfTheEntryOnDisk) {
    TempDir d;
    d.write("Src/Makefile", "all:");
    d.write("Upper.C", "u");
    d.write("plain.c", "p");
    d.write("A.txt", "upper");
    d.write("a.TXT", "mixed");
    const struct {
        const char* name;
        const char* spelt;  // what fs_spelling gives
        bool opens;         // an open of that spelling as spelt finds a file
    } cases[] = {
        {"upper.c", "Upper.C", true},
        {"plain.c", "plain.c", true},
        {"src/makefile", "Src/Makefile", true},
        {"src\\makefile", "Src/Makefile", true},
        {"missing.c", "missing.c", false},
        // Two entries that differ only in case: the exact one, or none.
        {"A.txt", "A.txt", true},
        {"a.txt", "a.txt", false},
    };
    for (const auto& c : cases) {
        char out[256];
        plat::FileKey folder;
        ASSERT_TRUE(plat::fs_spelling(p(d, c.name).c_str(), out, sizeof out, &folder)) << c.name;
        EXPECT_EQ(std::string(out), p(d, c.spelt)) << c.name;
        plat::File* f = plat::file_open_found(out, folder, plat::open_as_spelt);
        EXPECT_EQ(f != nullptr, c.opens) << c.name;
        plat::file_close(f);
    }
    char tiny[4];
    plat::FileKey folder;
    EXPECT_FALSE(plat::fs_spelling(p(d, "plain.c").c_str(), tiny, sizeof tiny, &folder));
}

// A name spelt from its folder's listing is opened from that folder: once
// the folder is swapped for a link to another, the open is refused, never
// made through the link.
TEST(Files, AFileIsOpenedFromTheFolderItWasFoundInOrNotAtAll) {
    TempDir d;
    d.write("sub/x.c", "found");
    d.write("other/x.c", "other");
    plat::fs_look_again();
    char spelt[256];
    plat::FileKey folder;
    ASSERT_TRUE(plat::fs_spelling(p(d, "sub/X.C").c_str(), spelt, sizeof spelt, &folder));
    ASSERT_EQ(std::string(spelt), p(d, "sub/x.c"));
    ASSERT_NE(folder.length, 0) << "no folder given for a name spelt from its listing";
    auto read_found = [&](const plat::FileKey& key, plat::FileError* err) {
        plat::File* f = plat::file_open_found(spelt, key, plat::open_as_spelt, err);
        char buf[16] = {};
        std::string got = f && plat::file_read(f, buf, sizeof buf) > 0 ? buf : "(none)";
        plat::file_close(f);
        return got;
    };
    plat::FileError err = plat::FileError::none;
    EXPECT_EQ(read_found(folder, &err), "found");
    std::filesystem::rename(d / "sub", d / "moved");
    std::filesystem::create_directory_symlink("other", d / "sub");
    EXPECT_EQ(read_found(folder, &err), "(none)");
    EXPECT_EQ(err, plat::FileError::changed);
    // With no folder to hold to, the name is opened as any other.
    EXPECT_EQ(read_found(plat::FileKey{}, &err), "other");
}

TEST(Files, ARecheckTellsAFileWrittenSinceItWasOpenedOrLastFoundChanged) {
    TempDir d;
    d.write("f.c", "one");
    // A time long past, so that a rewrite of the same length shows in it.
    const struct timeval past[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimes(p(d, "f.c").c_str(), past), 0);
    plat::File* f = plat::file_open(p(d, "f.c").c_str(), plat::OpenMode::read);
    ASSERT_NE(f, nullptr);
    char buf[8];
    ASSERT_EQ(plat::file_read(f, buf, sizeof buf), 3);
    EXPECT_EQ(plat::file_recheck(f), plat::FileVersion::same);
    // Grown in place: the new length is f's, and nothing read before is
    // handed out again.
    std::ofstream(p(d, "f.c"), std::ios::app) << "two";
    EXPECT_EQ(plat::file_recheck(f), plat::FileVersion::changed);
    uint32_t length = 0;
    ASSERT_TRUE(plat::file_length(f, &length));
    EXPECT_EQ(length, 6u);
    ASSERT_TRUE(plat::file_seek_set(f, 0));
    ASSERT_EQ(plat::file_read(f, buf, sizeof buf), 6);
    EXPECT_EQ(std::string(buf, 6), "onetwo");
    EXPECT_EQ(plat::file_recheck(f), plat::FileVersion::same);
    // Rewritten to the same length.
    ASSERT_EQ(utimes(p(d, "f.c").c_str(), past), 0);
    EXPECT_EQ(plat::file_recheck(f), plat::FileVersion::changed);
    std::ofstream(p(d, "f.c"), std::ios::in | std::ios::out) << "ONE";
    EXPECT_EQ(plat::file_recheck(f), plat::FileVersion::changed);
    plat::file_close(f);
}

}  // namespace
