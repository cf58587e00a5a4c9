// quilbox.h's writers: new archives and changes of one from files, folders
// and bytes, read back through the reader and by qbtool itself; what the
// finish leaves on disk (backup, nothing staged); refusals with their
// message.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

#include "e2e.h"
#include "qbtool_run.h"
#include "capi_reader.h"
#include "quilbox.h"

namespace {

using namespace tsup;

struct Writer {
    quilbox_writer* w = quilbox_writer_new();
    ~Writer() { quilbox_writer_free(w); }
    operator quilbox_writer*() const { return w; }
};

// Every entry of the archive as "path kind length" lines, and each file's bytes.
std::string listing(const fs::path& archive, std::map<std::string, std::string>* bytes = nullptr) {
    Reader r;
    EXPECT_EQ(quilbox_reader_open(r, archive.c_str(), 0), QUILBOX_OK) << quilbox_reader_message(r);
    size_t count = 0;
    quilbox_reader_count(r, &count);
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        quilbox_entry e;
        EXPECT_EQ(quilbox_reader_entry(r, i, &e), QUILBOX_OK);
        std::string path = e.path;
        out += path + " " + std::to_string(e.kind) + " " + std::to_string(e.length) + "\n";
        if (bytes && e.kind == QUILBOX_FILE) {
            std::string b(e.length, '\0');
            size_t n = 0;
            EXPECT_EQ(quilbox_reader_read(r, i, b.data(), b.size(), &n), QUILBOX_OK) << quilbox_reader_message(r);
            (*bytes)[path] = b;
        }
    }
    EXPECT_EQ(quilbox_reader_test(r, nullptr), QUILBOX_OK) << quilbox_reader_message(r);
    return out;
}

TEST(CapiWrite, ANewArchiveFromFilesFoldersAndBytes) {
    TempDir d;
    fs::create_directories(d / "src/sub");
    write_file(d / "src/a.txt", "alpha\n");
    write_file(d / "src/sub/big.txt", text_of(140000));
    write_file(d / "lone.c", "int lone;\n");
    fs::create_symlink("a.txt", d / "src/l");
    Writer w;
    std::string arc = (d / "t.arc").string();
    ASSERT_EQ(quilbox_writer_open(w, arc.c_str(), QUILBOX_WRITE_NEW), QUILBOX_OK) << quilbox_writer_message(w);
    ASSERT_EQ(quilbox_writer_add_path(w, (d / "src").c_str(), "src"), QUILBOX_OK) << quilbox_writer_message(w);
    ASSERT_EQ(quilbox_writer_add_path(w, (d / "lone.c").c_str(), "elsewhere/lone.c"), QUILBOX_OK);
    std::string noise_bytes = noise(70000, 4);
    ASSERT_EQ(quilbox_writer_add_bytes(w, "mem/noise.bin", noise_bytes.data(), noise_bytes.size(), 0600, 1700000000,
                                       123456789),
              QUILBOX_OK)
        << quilbox_writer_message(w);
    ASSERT_EQ(quilbox_writer_add_bytes(w, "mem/empty", nullptr, 0, 0644, 5, 0), QUILBOX_OK);
    ASSERT_EQ(quilbox_writer_finish(w), QUILBOX_OK) << quilbox_writer_message(w);

    std::map<std::string, std::string> bytes;
    EXPECT_EQ(listing(arc, &bytes),
              "src 1 0\nsrc/a.txt 0 6\nsrc/l 2 0\nsrc/sub 1 0\nsrc/sub/big.txt 0 140000\nelsewhere/lone.c 0 10\n"
              "mem/noise.bin 0 70000\nmem/empty 0 0\n");
    EXPECT_EQ(bytes["src/sub/big.txt"], text_of(140000));
    EXPECT_EQ(bytes["mem/noise.bin"], noise_bytes);
    Reader r;
    ASSERT_EQ(quilbox_reader_open(r, arc.c_str(), 0), QUILBOX_OK);
    size_t i = 0;
    ASSERT_EQ(quilbox_reader_find(r, "mem/noise.bin", &i), QUILBOX_OK);
    quilbox_entry e;
    ASSERT_EQ(quilbox_reader_entry(r, i, &e), QUILBOX_OK);
    EXPECT_EQ(e.mode, 0600u);
    EXPECT_EQ(e.mtime_s, 1700000000);
    EXPECT_EQ(e.mtime_ns, 123456789u);
    // qbtool reads it as its own, and nothing staged is left beside it.
    auto tested = qbtool(d, {"test", "t.arc"});
    EXPECT_EQ(tested.exit_code, 0) << tested.out << tested.err;
    EXPECT_EQ(files_in(d.path()), (std::vector<std::string>{"lone.c", "src", "t.arc"}));
}

TEST(CapiWrite, AChangeKeepsTheRestAndTheBackup) {
    TempDir d;
    fs::create_directories(d / "src/old");
    write_file(d / "src/keep.txt", "kept\n");
    write_file(d / "src/old/gone.txt", "gone\n");
    write_file(d / "src/old/also.c", "also\n");
    ASSERT_EQ(qbtool(d, {"pack", "-q", "t.arc", "src"}).exit_code, 0);
    std::string before = d.read("t.arc");
    Writer w;
    std::string arc = (d / "t.arc").string();
    ASSERT_EQ(quilbox_writer_open(w, arc.c_str(), 0), QUILBOX_OK);
    ASSERT_EQ(quilbox_writer_delete(w, "src/old"), QUILBOX_OK);
    ASSERT_EQ(quilbox_writer_add_bytes(w, "src/keep.txt", "replaced\n", 9, 0644, 1700000000, 0), QUILBOX_OK);
    ASSERT_EQ(quilbox_writer_add_bytes(w, "src/new.txt", "new\n", 4, 0644, 1700000000, 0), QUILBOX_OK);
    ASSERT_EQ(quilbox_writer_finish(w), QUILBOX_OK) << quilbox_writer_message(w);
    std::map<std::string, std::string> bytes;
    EXPECT_EQ(listing(arc, &bytes), "src 1 0\nsrc/keep.txt 0 9\nsrc/new.txt 0 4\n");
    EXPECT_EQ(bytes["src/keep.txt"], "replaced\n");
    EXPECT_EQ(d.read("t.bak"), before);  // the archive as it was before the finish
    EXPECT_EQ(files_in(d.path()), (std::vector<std::string>{"src", "t.arc", "t.bak"}));

    // A pattern deletes wherever it matches; no backup when asked.
    ASSERT_EQ(quilbox_writer_open(w, arc.c_str(), QUILBOX_WRITE_NO_BACKUP), QUILBOX_OK);
    ASSERT_EQ(quilbox_writer_delete(w, "*.txt"), QUILBOX_OK);
    ASSERT_EQ(quilbox_writer_add_path(w, (d / "src/old/also.c").c_str(), "src/also.c"), QUILBOX_OK);
    ASSERT_EQ(quilbox_writer_finish(w), QUILBOX_OK) << quilbox_writer_message(w);
    EXPECT_EQ(listing(arc), "src 1 0\nsrc/also.c 0 5\n");
    EXPECT_EQ(d.read("t.bak"), before);
}

TEST(CapiWrite, RefusalsSayWhyAndLeaveTheArchiveAsItWas) {
    TempDir d;
    write_file(d / "a.txt", "a\n");
    Writer w;
    std::string arc = (d / "t.arc").string();
    EXPECT_EQ(quilbox_writer_open(w, arc.c_str(), 0), QUILBOX_NOT_FOUND);
    EXPECT_EQ(std::string(quilbox_writer_message(w)), arc + ": no such file");
    EXPECT_EQ(quilbox_writer_add_path(w, "a.txt", nullptr), QUILBOX_INVALID);  // nothing open
    std::string long_name = (d / std::string(70, 'x')).string();
    EXPECT_EQ(quilbox_writer_open(w, long_name.c_str(), QUILBOX_WRITE_NEW), QUILBOX_INVALID);

    ASSERT_EQ(quilbox_writer_open(w, arc.c_str(), QUILBOX_WRITE_NEW), QUILBOX_OK);
    EXPECT_EQ(quilbox_writer_delete(w, "x"), QUILBOX_INVALID);
    EXPECT_EQ(quilbox_writer_add_path(w, (d / "a.txt").c_str(), "b.txt"), QUILBOX_INVALID);
    EXPECT_EQ(quilbox_writer_add_bytes(w, "dir/", "x", 1, 0644, 0, 0), QUILBOX_INVALID);
    ASSERT_EQ(quilbox_writer_add_path(w, (d / "missing").c_str(), "missing"), QUILBOX_OK);
    ASSERT_EQ(quilbox_writer_add_path(w, (d / "a.txt").c_str(), "a.txt"), QUILBOX_OK);
    EXPECT_EQ(quilbox_writer_finish(w), QUILBOX_REFUSED);
    EXPECT_EQ(std::string(quilbox_writer_message(w)), (d / "missing").string() + ": no such file or folder; left out");
    EXPECT_EQ(listing(arc), "a.txt 0 2\n");  // written without it

    std::string before = d.read("t.arc");
    ASSERT_EQ(quilbox_writer_open(w, arc.c_str(), 0), QUILBOX_OK);
    ASSERT_EQ(quilbox_writer_delete(w, "*"), QUILBOX_OK);
    EXPECT_EQ(quilbox_writer_finish(w), QUILBOX_REFUSED);
    EXPECT_EQ(std::string(quilbox_writer_message(w)), "nothing would be left; " + arc + " is as it was");
    EXPECT_EQ(d.read("t.arc"), before);
    EXPECT_EQ(quilbox_writer_finish(w), QUILBOX_INVALID);  // the writer holds no archive now
    // An unfinished writer leaves nothing behind.
    ASSERT_EQ(quilbox_writer_open(w, arc.c_str(), 0), QUILBOX_OK);
    ASSERT_EQ(quilbox_writer_add_bytes(w, "x.txt", "x", 1, 0644, 0, 0), QUILBOX_OK);
    quilbox_writer_free(w.w);
    w.w = nullptr;
    EXPECT_EQ(files_in(d.path()), (std::vector<std::string>{"a.txt", "t.arc"}));
    EXPECT_EQ(d.read("t.arc"), before);
}

}  // namespace
