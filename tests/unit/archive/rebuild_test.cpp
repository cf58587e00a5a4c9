// The shared rebuild: copying members into the scratch files, finishing the
// new archive, and putting it in the old one's place (or not, on a failure).
#include <gtest/gtest.h>

#include <cstring>

#include "archive/names/archive_name.h"
#include "archive/run/rebuild.h"
#include "archive_fixture.h"
#include "e2e.h"

namespace {

using namespace tsup;

qb::Session session_for(const TempDir& d, const std::string& sub, const char* name, bool no_backup) {
    qb::Session s;
    std::string path = (d.path() / sub).string() + "/" + name;
    EXPECT_TRUE(qb::set_archive_path(path.c_str(), &s.names)) << path;
    s.no_backup = no_backup;
    return s;
}

// The names beside the archive, worked out once from the path given: the
// backup replaces the extension of the file-name part only, and the scratch
// files sit in the archive's folder.
TEST(ArchiveNames, WorkedOutFromThePath) {
    struct Case {
        const char* arg;
        const char* folder;
        const char* backup;
    };
    const Case cases[] = {
        {"lib.arc", "", "lib.bak"},
        {"d:\\rel.2\\src\\lib.arc", "d:\\rel.2\\src\\", "d:\\rel.2\\src\\lib.bak"},
        {"..\\lib", "..\\", "..\\lib.bak"},
        {"rel.2/lib", "rel.2/", "rel.2/lib.bak"},
        {"a.b.c", "", "a.b.bak"},
        {"c:lib.x", "c:", "c:lib.bak"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arg);
        qb::ArchiveNames n;
        ASSERT_TRUE(qb::set_archive_path(c.arg, &n));
        EXPECT_STREQ(n.folder, c.folder);
        EXPECT_STREQ(n.backup, c.backup);
        EXPECT_EQ(std::string(n.data_scratch), std::string(c.folder) + qb::DATA_SCRATCH_NAME);
        EXPECT_EQ(std::string(n.records_scratch), std::string(c.folder) + qb::DIR_SCRATCH_NAME);
    }
}

// An archive opened as a rebuilding command opens it: layout checked, the
// stream at its first record.
struct OpenedArchive {
    plat::File* f = nullptr;
    uint32_t fill = 0;
    qb::DirCursor records;
};

void open_at_directory(const char* archive_path, OpenedArchive* a) {
    a->f = plat::file_open(archive_path, plat::OpenMode::update);
    ASSERT_NE(a->f, nullptr);
    ASSERT_EQ(qb::detect_layout(a->f, &a->fill), qb::Layout::current);
    ASSERT_TRUE(qb::open_dir_cursor(a->f, a->fill, &a->records));
}

// Copies every member of the archive into a new one through the primitives
// and installs it.
void rebuild_copying_all(const qb::Session& s, const std::string& archive_path) {
    OpenedArchive a;
    ASSERT_NO_FATAL_FAILURE(open_at_directory(archive_path.c_str(), &a));
    qb::Rebuild rb;
    ASSERT_TRUE(qb::begin_rebuild(s, &rb));
    ASSERT_TRUE(qb::copy_remaining_members(&a.records, a.f, &rb));
    ASSERT_TRUE(qb::complete_rebuild(s, &rb, a.f, a.records.count));
}

TEST(Rebuild, CopiesMembersInDirectoryOrderAndKeepsTheBackup) {
    TempDir d;
    std::filesystem::create_directory(d / "rel.2");
    // Data blocks out of directory order, as a quick update leaves them,
    // and a member of 40,000 bytes.
    std::string big(40000, 'z');
    std::string old = "BBB" + big + dir_record("a.c", 40000, 3, 0) + dir_record("b.c", 3, 0, 0) + trailer(2) + "  ";
    d.write("rel.2/lib.arc", old);
    d.write("rel.2/lib.bak", "former backup");
    qb::Session s = session_for(d, "rel.2", "lib.arc", false);
    rebuild_copying_all(s, s.names.path);
    EXPECT_EQ(d.read("rel.2/lib.arc"), make_archive({{"a.c", big, 0}, {"b.c", "BBB", 0}}));
    EXPECT_EQ(d.read("rel.2/lib.bak"), old);
    EXPECT_FALSE(d.exists("rel.2/quilbox.$$$"));
    EXPECT_FALSE(d.exists("rel.2/__quilbo.__x"));
}

TEST(Rebuild, WithoutBackupTheOldArchiveIsGone) {
    TempDir d;
    std::filesystem::create_directory(d / "x");
    d.write("x/lib.arc", make_archive({{"abcdefgh.xyz", "12345", 0}}));
    qb::Session s = session_for(d, "x", "lib.arc", true);
    rebuild_copying_all(s, s.names.path);
    EXPECT_EQ(d.read("x/lib.arc"), make_archive({{"abcdefgh.xyz", "12345", 0}}));
    EXPECT_FALSE(d.exists("x/lib.bak"));
}

TEST(Rebuild, ADamagedRecordStopsTheRebuildAndLeavesTheArchive) {
    TempDir d;
    std::filesystem::create_directory(d / "x");
    // The record claims 500 bytes at offset 2; the file is far shorter.
    std::string old = "abc" + dir_record("a.c", 500, 2, 0) + trailer(1);
    d.write("x/lib.arc", old);
    qb::Session s = session_for(d, "x", "lib.arc", false);
    OpenedArchive a;
    ASSERT_NO_FATAL_FAILURE(open_at_directory(s.names.path, &a));
    qb::Rebuild rb;
    ASSERT_TRUE(qb::begin_rebuild(s, &rb));
    EXPECT_FALSE(qb::copy_remaining_members(&a.records, a.f, &rb));
    EXPECT_TRUE(rb.damaged);
    EXPECT_FALSE(qb::complete_rebuild(s, &rb, a.f, a.records.count));
    EXPECT_EQ(d.read("x/lib.arc"), old);
    EXPECT_FALSE(d.exists("x/lib.bak"));
    EXPECT_FALSE(d.exists("x/quilbox.$$$"));
    EXPECT_FALSE(d.exists("x/__quilbo.__x"));
}

// A file planted at a scratch name that leads to another file (a symbolic
// link, or a hard link: a second name of it), or the archive itself under
// a scratch name: the rebuild does not begin, and nothing is emptied.
TEST(Rebuild, AScratchNameThatLeadsToAnotherFileIsRefusedBeforeAnythingIsTruncated) {
    enum Plant { symbolic_link, hard_link, archive_itself };
    const struct {
        const char* scratch;
        Plant plant;
    } cases[] = {
        {"quilbox.$$$", symbolic_link}, {"__quilbo.__x", symbolic_link}, {"quilbox.$$$", hard_link},
        {"__quilbo.__x", hard_link},    {"quilbox.$$$", archive_itself}, {"__quilbo.__x", archive_itself},
    };
    const std::string archive = make_archive({{"a.c", "int a;\n", 0}});
    for (const auto& c : cases) {
        const char* const plants[] = {"a symbolic link", "a hard link", "the archive"};
        SCOPED_TRACE(std::string(plants[c.plant]) + " at " + c.scratch);
        TempDir d;
        std::filesystem::create_directory(d / "x");
        d.write("victim", "precious");
        const std::string at = std::string("x/") + c.scratch;
        if (c.plant == symbolic_link) std::filesystem::create_symlink(d / "victim", d / at);
        if (c.plant == hard_link) std::filesystem::create_hard_link(d / "victim", d / at);
        if (c.plant == archive_itself) d.write(at, archive);
        qb::Session s = session_for(d, "x", c.plant == archive_itself ? c.scratch : "lib.arc", false);
        qb::Rebuild rb;
        EXPECT_FALSE(qb::begin_rebuild(s, &rb));
        EXPECT_EQ(d.read("victim"), "precious");
        EXPECT_EQ(d.read(at), c.plant == archive_itself ? archive : "precious");
        EXPECT_EQ(std::filesystem::is_symlink(d / at), c.plant == symbolic_link);
        // The other scratch file was not made, or was removed again.
        for (const char* other : {"quilbox.$$$", "__quilbo.__x"}) {
            if (std::strcmp(other, c.scratch) == 0) continue;
            EXPECT_FALSE(d.exists(std::string("x/") + other)) << other;
        }
    }
}

TEST(Rebuild, StoredMembersGetTheirOffsetsAndANewArchiveTakesTheFreeName) {
    TempDir d;
    std::filesystem::create_directory(d / "x");
    qb::Session s = session_for(d, "x", "new.arc", false);
    qb::Rebuild rb;
    ASSERT_TRUE(qb::begin_rebuild(s, &rb));
    plat::Block b;
    ASSERT_TRUE(plat::mem_get(4, &b));
    b.bytes.copy_in(0, "wxyz", 4);
    qb::DirEntry e;
    qb::set_entry_name(&e, "one.c");
    ASSERT_TRUE(qb::store_member(&rb, e, b.bytes, 4));
    qb::set_entry_name(&e, "two.c");
    ASSERT_TRUE(qb::store_member(&rb, e, b.bytes, 2));
    plat::mem_release(&b);
    ASSERT_TRUE(qb::complete_rebuild(s, &rb, nullptr, 2));
    EXPECT_EQ(d.read("x/new.arc"), make_archive({{"one.c", "wxyz", 0}, {"two.c", "wx", 0}}));
    EXPECT_FALSE(d.exists("x/new.bak"));
}

TEST(Rebuild, AbandonRemovesBothScratchFiles) {
    TempDir d;
    std::filesystem::create_directory(d / "x");
    qb::Session s = session_for(d, "x", "lib.arc", false);
    qb::Rebuild rb;
    ASSERT_TRUE(qb::begin_rebuild(s, &rb));
    EXPECT_TRUE(d.exists("x/quilbox.$$$"));
    qb::abandon_rebuild(&rb);
    EXPECT_FALSE(d.exists("x/quilbox.$$$"));
    EXPECT_FALSE(d.exists("x/__quilbo.__x"));
}

}  // namespace
