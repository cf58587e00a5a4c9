// The archive format: records, layout detection, locating the directory.
#include <gtest/gtest.h>

#include "archive/format/archive.h"
#include "archive_fixture.h"
#include "e2e.h"

namespace {

using namespace tsup;

// Opens the given bytes as an archive file in a temporary directory.
struct Opened {
    // The destructor closes the file in its body, which runs before the members are destroyed, so
    // the handle is gone before the directory is.
    TempDir dir;
    plat::File* f = nullptr;
    explicit Opened(const std::string& content) {
        dir.write("t.arc", content);
        f = plat::file_open((dir / "t.arc").c_str(), plat::OpenMode::read);
    }
    ~Opened() { plat::file_close(f); }
};

TEST(DirEntryRecord, TwelveCharacterNameFillsItsFieldWithoutTerminator) {
    qb::DirEntry e;
    // Only the first 12 of these 18 characters are kept. With the two-byte size, the four-byte
    // offset and the one-byte type they make up the 19 bytes of a record.
    qb::set_entry_name(&e, "abcdefgh.xyzLONGER");
    e.size = 0xBEEF;
    e.offset = 0x12345678;
    e.type = 255;
    uint8_t raw[19];
    qb::encode_dir_entry(e, raw);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(raw), 19), dir_record("abcdefgh.xyz", 0xBEEF, 0x12345678, 255));
    qb::DirEntry back;
    // The record holds no terminator after a full name, so decoding has to supply one for the
    // string comparison below to end.
    qb::decode_dir_entry(raw, &back);
    EXPECT_STREQ(back.name, "abcdefgh.xyz");
    EXPECT_EQ(back.size, 0xBEEF);
    EXPECT_EQ(back.offset, 0x12345678u);
    EXPECT_EQ(back.type, 255);
}

TEST(DirEntryRecord, ShortNameIsPaddedWithZeros) {
    qb::DirEntry e;
    qb::set_entry_name(&e, "a.c");
    uint8_t raw[19];
    qb::encode_dir_entry(e, raw);
    // raw starts out uninitialised, so the nine zeros have to be written by the encoding.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(raw), 12), std::string("a.c") + std::string(9, '\0'));
}

TEST(EntryNames, CompareAsUnsignedBytesOverTwelve) {
    EXPECT_LT(qb::compare_entry_names("a.c", "b.c"), 0);
    EXPECT_LT(qb::compare_entry_names("a", "a.c"), 0);
    // 0xE9 is 233 and 'z' is 122. Compared as signed chars, 0xE9 would be negative and sort first.
    EXPECT_GT(qb::compare_entry_names("\xE9", "z"), 0);
    EXPECT_EQ(qb::compare_entry_names("abcdefgh.xyzA", "abcdefgh.xyzB"), 0);
    qb::DirEntry e;
    qb::set_entry_name(&e, "abcdefgh.xyz");
    EXPECT_EQ(qb::compare_entry_with_name(e, "abcdefgh.xyz"), 0);
    // Unlike compare_entry_names, which stops after 12 characters, this one sees the thirteenth: a
    // longer name must not match the entry its first 12 characters spell.
    EXPECT_NE(qb::compare_entry_with_name(e, "abcdefgh.xyzw"), 0);
}

struct LayoutCase {
    const char* what;
    std::string content;
    qb::Layout layout;
    uint32_t tail_fill;
};

TEST(DetectLayout, Table) {
    const std::string one = make_archive({{"a.c", "hello", 0}});
    // Up to 128 bytes of blanks or zeros may follow the mark. A count of 5 needs 5 x 19 = 95 bytes
    // of records, more than that six-byte file has. The old mark at the start wins even over a
    // complete current archive.
    const LayoutCase cases[] = {
        {"zero members", trailer(0), qb::Layout::current, 0},
        {"one member", one, qb::Layout::current, 0},
        {"one fill byte", one + bytes({0x00}), qb::Layout::current, 1},
        {"128 mixed fill bytes", one + std::string(64, ' ') + std::string(64, '\0'), qb::Layout::current, 128},
        {"129 fill bytes", one + std::string(129, ' '), qb::Layout::not_archive, 0},
        {"another byte after the mark", one + "x", qb::Layout::not_archive, 0},
        {"ends with 0x1A", one + bytes({0x1A}), qb::Layout::not_archive, 0},
        {"empty file", "", qb::Layout::not_archive, 0},
        {"the two bytes 12", "12", qb::Layout::not_archive, 0},
        {"count larger than the file", le16(5) + bytes({1, 4}) + "12", qb::Layout::not_archive, 0},
        {"old layout", "-ARCHIVE- a.c 3\r\nabc", qb::Layout::old, 0},
        {"old layout after blanks", " \t\r\n-ARCHIVE- a.c 0\r\n", qb::Layout::old, 0},
        {"mark only as a prefix", "-ARCHIVE-X", qb::Layout::old, 0},
        {"data starting with the old mark", make_archive({{"a.c", "-ARCHIVE- x", 0}}), qb::Layout::old, 0},
        {"plain text", "hello world\n", qb::Layout::not_archive, 0},
    };
    for (const auto& c : cases) {
        Opened o(c.content);
        ASSERT_NE(o.f, nullptr) << c.what;
        // 99 is no expected fill, so a call that reports the current layout without setting it
        // fails.
        uint32_t fill = 99;
        EXPECT_EQ(qb::detect_layout(o.f, &fill), c.layout) << c.what;
        if (c.layout == qb::Layout::current) {
            EXPECT_EQ(fill, c.tail_fill) << c.what;
        }
        // Starts away from 0, so the check below passes only on a position that file_tell wrote.
        uint32_t pos = 1;
        ASSERT_TRUE(plat::file_tell(o.f, &pos));
        EXPECT_EQ(pos, 0u) << c.what << ": the stream is left at offset 0";
    }
}

TEST(DetectLayout, ShortFileIsScannedOnlyOverItsLength) {
    // Scanning back from the end meets the start of this short file early and has to stop there.
    Opened o(trailer(0) + "  ");
    EXPECT_EQ(qb::find_tail_fill(o.f), 2u);
}

TEST(ContentLength, DropsAFinal1A) {
    Opened a("abc\x1A");
    uint32_t len = 0;
    ASSERT_TRUE(qb::content_length(a.f, &len));
    EXPECT_EQ(len, 3u);
    Opened e("");
    // len still holds 3 from the first file, so the 0 must come from this call, which has no last
    // byte to look at.
    ASSERT_TRUE(qb::content_length(e.f, &len));
    EXPECT_EQ(len, 0u);
}

TEST(OpenDirectory, LocatesMoreThan1724Members) {
    std::vector<FixtureMember> members;
    // 1,724 records of 19 bytes take 32,756 bytes, the most that fit in a signed 16-bit number;
    // 3,000 take 57,000. The zero-padded numbers make the names ascend as they are added.
    for (int i = 0; i < 3000; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "f%05d.c", i);
        members.push_back({name, std::string(1, static_cast<char>(i)), 0});
    }
    Opened o(make_archive(members, "  "));
    uint32_t fill = 0;
    ASSERT_EQ(qb::detect_layout(o.f, &fill), qb::Layout::current);
    uint16_t count = 0;
    ASSERT_TRUE(qb::open_directory(o.f, fill, &count));
    EXPECT_EQ(count, 3000);
    uint8_t raw[qb::DIR_ENTRY_BYTES];
    // open_directory leaves the stream at the first record, so reading on from there yields member
    // 0.
    ASSERT_EQ(plat::file_read(o.f, raw, qb::DIR_ENTRY_BYTES), static_cast<int32_t>(qb::DIR_ENTRY_BYTES));
    qb::DirEntry e;
    qb::decode_dir_entry(raw, &e);
    EXPECT_STREQ(e.name, "f00000.c");
    EXPECT_EQ(e.offset, 0u);
}

}  // namespace
