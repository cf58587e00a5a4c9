// The update's free-space test, run in process with the system's answer
// about free space replaced: a file that does not fit is skipped, a disk
// with more than 4 GB free is never taken for a full one, and an answer is
// taken again for later files only far from the limit, less what the run
// wrote since.
#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "archive/commands.h"
#include "archive_fixture.h"
#include "e2e.h"
#include "frontend/quilbox_reporter.h"
#include "platform/console.h"
#include "sys.h"

namespace {

using namespace tsup;

// The answers the fake gives, one a call (the last one again once they run
// out), and the calls made.
std::vector<uint64_t> g_free_answers;
size_t g_free_calls = 0;

int fake_statvfs(const char*, struct statvfs* out) {
    uint64_t free_bytes = g_free_answers[std::min(g_free_calls, g_free_answers.size() - 1)];
    ++g_free_calls;
    std::memset(out, 0, sizeof *out);
    out->f_frsize = 1;
    out->f_bsize = 1;
    out->f_bavail = free_bytes;
    out->f_bfree = free_bytes;
    return 0;
}

// Runs update_archive on a new archive in d with the files a.c, b.c, ... of
// 1,000 bytes each, the free space answered from free_answers, and returns
// its result; *out receives what it wrote to standard output.
int update_with_free_space(const TempDir& d, std::vector<uint64_t> free_answers, std::string* out, int files = 1) {
    std::string dir = d.path().string() + "/";
    std::string archive = dir + "lib.arc";
    std::vector<std::string> paths;
    for (int i = 0; i < files; ++i) {
        std::string name = std::string(1, static_cast<char>('a' + i)) + ".c";
        d.write(name, std::string(1000, name[0]));
        paths.push_back(dir + name);
    }
    std::vector<const char*> list;
    for (const auto& p : paths) list.push_back(p.c_str());
    qb::Session s;
    s.compress_members = false;
    std::strncpy(s.archive_path, archive.c_str(), qb::MAX_PATH_CHARS);
    std::strncpy(s.archive_dir, dir.c_str(), qb::MAX_PATH_CHARS);
    static qb::NameList names;
    qb::init_name_list(&names);
    EXPECT_EQ(qb::append_names(&names, list.data(), static_cast<uint16_t>(list.size())), qb::NameResult::ok);
    s.names = &names;
    static qb::QuilboxReporter reporter;
    s.reporter = &reporter;

    auto& sys = plat::host::sys();
    auto real = sys.statvfs;
    sys.statvfs = fake_statvfs;
    g_free_answers = std::move(free_answers);
    g_free_calls = 0;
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
    EXPECT_EQ(update_with_free_space(d, {1000}, &out), 8);
    EXPECT_EQ(out, "Not enough space on disk for this file\n");
    EXPECT_EQ(d.files(), std::vector<std::string>{"a.c"});
}

TEST(UpdateSpace, MoreThanFourGigabytesFreeIsRoom) {
    TempDir d;
    std::string out;
    // 4 GB + 10 bytes: cut to 32 bits it would read as 10 bytes free.
    EXPECT_EQ(update_with_free_space(d, {(uint64_t{1} << 32) + 10}, &out), 0);
    EXPECT_EQ(out, "\nAdding file a.c");
    EXPECT_EQ(d.read("lib.arc"), make_archive({{"a.c", std::string(1000, 'a')}}));
}

// Two files of 1,000 bytes; the first always fits. Whether the second asks
// again, and so meets the second answer of 500 bytes free, depends on how far
// the first answer, less the 1,019 bytes written for a.c, is from its need.
TEST(UpdateSpace, AskedAgainNearTheLimit) {
    constexpr uint64_t MARGIN = uint64_t{4} << 20;
    const std::string stored_b = "\nAdding file a.c\nAdding file b.c";
    const std::string refused_b = "\nAdding file a.c" "Not enough space on disk for this file\n";
    const struct {
        const char* label;
        uint64_t first_answer;
        size_t calls;
        std::string out;
    } cases[] = {
        {"a small disk", 3000, 2, refused_b},
        {"the run's own writes bring it near", MARGIN + 1500, 2, refused_b},
        {"far from the limit", MARGIN + 2100, 1, stored_b},
    };
    for (const auto& c : cases) {
        TempDir d;
        std::string out;
        EXPECT_EQ(update_with_free_space(d, {c.first_answer, 500}, &out, 2), 0) << c.label;
        EXPECT_EQ(out, c.out) << c.label;
        EXPECT_EQ(g_free_calls, c.calls) << c.label;
    }
}

}  // namespace
