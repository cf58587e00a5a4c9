// The largest archives the format allows: 65,535 members (the most a 16-bit
// count holds), and a directory that lies beyond 2 GB (a sparse data area, so
// that the file takes almost no room on disk).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "scenario.h"

namespace {

constexpr int MOST_MEMBERS = 65535;

std::string member_name(int i) {
    char name[16];
    std::snprintf(name, sizeof name, "m%05d.c", i);
    return name;
}

std::vector<tsup::FixtureMember> full_members() {
    std::vector<tsup::FixtureMember> m;
    m.reserve(MOST_MEMBERS);
    for (int i = 0; i < MOST_MEMBERS; ++i)
        m.push_back({member_name(i), std::string(1 + i % 3, static_cast<char>('a' + i % 26)), 0});
    return m;
}

std::string listing_of(const std::vector<tsup::FixtureMember>& m) {
    std::string s;
    for (const auto& x : m) s += x.name + "\n";
    return s;
}

class FullArchive : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        members_ = new std::vector<tsup::FixtureMember>(full_members());
        bytes_ = new std::string(tsup::make_archive(*members_));
    }
    static void TearDownTestSuite() {
        delete members_;
        delete bytes_;
    }
    static std::vector<tsup::FixtureMember>* members_;
    static std::string* bytes_;
};
std::vector<tsup::FixtureMember>* FullArchive::members_ = nullptr;
std::string* FullArchive::bytes_ = nullptr;

TEST_F(FullArchive, ListsEveryMember) {
    tsup::TempDir d;
    d.write(trel::ARCHIVE, *bytes_);
    auto r = tsup::run(QUILBOX_EXE, {"-lq", trel::ARCHIVE}, d.path());
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(r.out == listing_of(*members_)) << "the listing of 65,535 members differs";
}

TEST_F(FullArchive, ExtractFindsMembersAnywhereInTheDirectory) {
    tsup::TempDir d;
    d.write(trel::ARCHIVE, *bytes_);
    auto r = tsup::run(QUILBOX_EXE, {"-xq", trel::ARCHIVE, "m00000.c", "m32767.c", "m54321.c", "m65534.c", "m65535.c"},
                       d.path());
    EXPECT_EQ(r.exit_code, 0) << r.err;
    for (int i : {0, 32767, 54321, 65534}) EXPECT_EQ(d.read(member_name(i)), (*members_)[i].data) << member_name(i);
    EXPECT_FALSE(d.exists("m65535.c"));
}

TEST_F(FullArchive, DeleteLosesNothingElse) {
    tsup::TempDir d;
    d.write(trel::ARCHIVE, *bytes_);
    auto r = tsup::run(QUILBOX_EXE, {"-dnq", trel::ARCHIVE, "m00000.c", "m40000.c", "m65534.c"}, d.path());
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::vector<tsup::FixtureMember> kept;
    for (int i = 0; i < MOST_MEMBERS; ++i) {
        if (i != 0 && i != 40000 && i != 65534) kept.push_back((*members_)[i]);
    }
    EXPECT_TRUE(d.read(trel::ARCHIVE) == tsup::make_archive(kept)) << "the archive after the delete differs";
}

// A full directory has no room for one more record: adding a member must not
// wrap the count to 0 and lose the directory.
TEST_F(FullArchive, AnUpdateCannotOverfillTheCount) {
    tsup::TempDir d;
    d.write(trel::ARCHIVE, *bytes_);
    d.write("zz.c", "int zz;\n");
    auto r = tsup::run(QUILBOX_EXE, {"-uq", trel::ARCHIVE, "zz.c"}, d.path());
    EXPECT_EQ(r.exit_code, 8) << r.err;
    auto listing = tsup::run(QUILBOX_EXE, {"-lq", trel::ARCHIVE}, d.path());
    EXPECT_TRUE(listing.out == listing_of(*members_)) << "the archive's directory changed";
}

// The commands that hold the directory in memory refuse one this large and
// leave it alone.
TEST_F(FullArchive, InPlaceCommandsRefuseADirectoryTooLargeForMemory) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{"-vq", trel::ARCHIVE, "m00001.c", "a.c"},
                                                 std::vector<std::string>{"-tq", trel::ARCHIVE, "zz.c"}}) {
        tsup::TempDir d;
        d.write(trel::ARCHIVE, *bytes_);
        d.write("zz.c", "int zz;\n");
        auto r = tsup::run(QUILBOX_EXE, args, d.path());
        EXPECT_EQ(r.exit_code, 8) << args[0] << "\n" << r.err;
        EXPECT_TRUE(d.read(trel::ARCHIVE) == *bytes_) << args[0] << " changed the archive";
    }
}

// Two members, one at the start and one 2.25 GB in, with nothing but a hole
// between them; the directory and trailer follow the far one.
TEST(BeyondTwoGigabytes, TheDirectoryIsFoundAndTheFarMemberRead) {
    constexpr uint32_t FAR = 0x90000000u;
    const std::string near_data = "near member\n";
    const std::string far_data = "far member, beyond 2 GB\n";
    tsup::TempDir d;
    std::string tail = tsup::dir_record("far.c", static_cast<uint16_t>(far_data.size()), FAR, 0) +
                       tsup::dir_record("near.c", static_cast<uint16_t>(near_data.size()), 0, 0) + tsup::trailer(2);
    {
        int fd = open((d / trel::ARCHIVE).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(pwrite(fd, near_data.data(), near_data.size(), 0), static_cast<ssize_t>(near_data.size()));
        std::string far_and_tail = far_data + tail;
        ASSERT_EQ(pwrite(fd, far_and_tail.data(), far_and_tail.size(), FAR), static_cast<ssize_t>(far_and_tail.size()));
        close(fd);
    }
    ASSERT_EQ(std::filesystem::file_size(d / trel::ARCHIVE), FAR + far_data.size() + tail.size());

    auto listing = tsup::run(QUILBOX_EXE, {"-lq", trel::ARCHIVE}, d.path());
    EXPECT_EQ(listing.exit_code, 0) << listing.err;
    EXPECT_EQ(listing.out, "far.c\nnear.c\n");

    auto x = tsup::run(QUILBOX_EXE, {"-xq", trel::ARCHIVE, "far.c", "near.c"}, d.path());
    EXPECT_EQ(x.exit_code, 0) << x.err;
    EXPECT_EQ(d.read("far.c"), far_data);
    EXPECT_EQ(d.read("near.c"), near_data);

    // The delete reads the far member and packs it to the front.
    auto del = tsup::run(QUILBOX_EXE, {"-dnq", trel::ARCHIVE, "near.c"}, d.path());
    EXPECT_EQ(del.exit_code, 0) << del.err;
    EXPECT_EQ(d.read(trel::ARCHIVE), tsup::make_archive({{"far.c", far_data, 0}}));
}

}  // namespace
