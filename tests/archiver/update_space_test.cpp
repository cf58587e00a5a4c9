// The update's free-space test, run in process with the system's answer
// about free space replaced: a file that does not fit is skipped, and a disk
// with more than 4 GB free is never taken for a full one.
#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include <cstring>
#include <string>

#include "archive/commands.h"
#include "archive_fixture.h"
#include "e2e.h"
#include "frontend/quilbox_reporter.h"
#include "platform/console.h"
#include "sys.h"

namespace {

using namespace tsup;

uint64_t g_free_bytes = 0;

int fake_statvfs(const char*, struct statvfs* out) {
    std::memset(out, 0, sizeof *out);
    out->f_frsize = 1;
    out->f_bsize = 1;
    out->f_bavail = g_free_bytes;
    out->f_bfree = g_free_bytes;
    return 0;
}

// Runs update_archive on a new archive in d with the one file a.c, and
// returns its result; *out receives what it wrote to standard output.
int update_with_free_space(const TempDir& d, uint64_t free_bytes, std::string* out) {
    d.write("a.c", std::string(1000, 'a'));
    std::string dir = d.path().string() + "/";
    std::string archive = dir + "lib.arc";
    std::string name = dir + "a.c";
    qb::Session s;
    s.compress_members = false;
    std::strncpy(s.archive_path, archive.c_str(), qb::MAX_PATH_CHARS);
    std::strncpy(s.archive_dir, dir.c_str(), qb::MAX_PATH_CHARS);
    static qb::Workspace work;
    qb::init_name_list(&work.names);
    const char* list[] = {name.c_str()};
    EXPECT_EQ(qb::append_names(&work.names, list, 1), qb::NameResult::ok);
    s.work = &work;
    static qb::QuilboxReporter reporter;
    s.reporter = &reporter;

    auto& sys = plat::host::sys();
    auto real = sys.statvfs;
    sys.statvfs = fake_statvfs;
    g_free_bytes = free_bytes;
    testing::internal::CaptureStdout();
    int result = qb::update_archive(s, nullptr);
    plat::con_flush(plat::Stream::out);
    *out = testing::internal::GetCapturedStdout();
    sys.statvfs = real;
    return result;
}

TEST(UpdateSpace, FileThatDoesNotFitIsSkipped) {
    TempDir d;
    std::string out;
    EXPECT_EQ(update_with_free_space(d, 1000, &out), 8);
    EXPECT_EQ(out, "Not enough space on disk for this file\n");
    EXPECT_EQ(d.files(), std::vector<std::string>{"a.c"});
}

TEST(UpdateSpace, MoreThanFourGigabytesFreeIsRoom) {
    TempDir d;
    std::string out;
    // 4 GB + 10 bytes: cut to 32 bits it would read as 10 bytes free.
    EXPECT_EQ(update_with_free_space(d, (uint64_t{1} << 32) + 10, &out), 0);
    EXPECT_EQ(out, "\nAdding file a.c");
    EXPECT_EQ(d.read("lib.arc"), make_archive({{"a.c", std::string(1000, 'a')}}));
}

}  // namespace
