// The in-memory directory: loading, order kept by adds, search by at most 12
// characters, writing back with the file cut after the trailer, its limit;
// the cursor that reads the records a few at a time.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "archive/format/dir_cursor.h"
#include "archive/format/directory.h"
#include "archive_fixture.h"
#include "e2e.h"

namespace {

using tsup::FixtureMember;
using tsup::TempDir;

// Owns the open archive, so a test that stops at a failed ASSERT still closes it. Tests declare it
// after their TempDir, which means the file is closed before the directory is removed. A test that
// closes f itself sets it to nullptr, so that the handle is not closed twice.
struct Opened {
    plat::File* f = nullptr;
    ~Opened() { plat::file_close(f); }
};

// Writes bytes as lib.arc and opens it for reading and writing.
void open_archive(const TempDir& d, const std::string& bytes, Opened* o) {
    d.write("lib.arc", bytes);
    o->f = plat::file_open((d / "lib.arc").string().c_str(), plat::OpenMode::update);
    // ASSERT macros return from the enclosing function, which must be void; that is why the handle
    // goes out through o. A failure here ends only this helper, and the calling test runs on.
    ASSERT_NE(o->f, nullptr);
}

// Lists the names in table order, so that one comparison checks both the order and the count.
std::vector<std::string> names_of(const qb::Directory& dir) {
    std::vector<std::string> out;
    for (uint16_t i = 0; i < dir.count; ++i) out.push_back(qb::get_dir_entry(dir, i).name);
    return out;
}

TEST(Directory, LoadsRecordsAndTheDistanceToThem) {
    TempDir d;
    Opened o;
    const std::string fill = tsup::bytes({0x20, 0x00, 0x20});
    open_archive(d, tsup::make_archive({{"a.c", "AAAA"}, {"b.c", "BB", 7}}, fill), &o);
    // The stream is put at an offset that is neither the start nor the end, so a load that left it
    // at either would show.
    ASSERT_TRUE(plat::file_seek_set(o.f, 3));
    qb::Directory dir;
    uint32_t distance = 0;
    ASSERT_TRUE(qb::load_directory(o.f, 3, &dir, &distance));
    // The distance runs from the end of the file back to the first record: two records, the
    // trailer and the fill make 38 + 6 + 3 = 47. The file has 6 + 47 = 53 bytes, so 53 - 47 gives
    // 6, the length of the member data.
    EXPECT_EQ(distance, 2u * 19 + 6 + 3);
    uint32_t pos = 0;
    ASSERT_TRUE(plat::file_tell(o.f, &pos));
    EXPECT_EQ(pos, 3u) << "the stream position is kept";
    ASSERT_EQ(dir.count, 2);
    qb::DirEntry b = qb::get_dir_entry(dir, 1);
    EXPECT_STREQ(b.name, "b.c");
    EXPECT_EQ(b.size, 2);
    // The 4 bytes of a.c come first in the member data.
    EXPECT_EQ(b.offset, 4u);
    EXPECT_EQ(b.type, 7);
    qb::release_directory(&dir);
}

TEST(Directory, EmptyArchiveLoadsAndSavesAsTheTrailerAlone) {
    TempDir d;
    Opened o;
    open_archive(d, tsup::trailer(0) + "  ", &o);
    qb::Directory dir;
    uint32_t distance = 0;
    ASSERT_TRUE(qb::load_directory(o.f, 2, &dir, &distance));
    EXPECT_EQ(dir.count, 0);
    EXPECT_EQ(distance, 8u) << "data_end is the file's 8 bytes less this: 0";
    // Saving at 0 writes the 6-byte trailer over the old one and must also drop the two fill bytes
    // behind it.
    ASSERT_TRUE(qb::save_directory(o.f, dir, 0));
    plat::file_close(o.f);
    o.f = nullptr;
    EXPECT_EQ(tsup::show(d.read("lib.arc")), tsup::show(tsup::trailer(0)));
    qb::release_directory(&dir);
}

TEST(Directory, AddsKeepNameOrderAndReturnTheNewRecord) {
    qb::Directory dir;  // no table yet, as for a new archive
    struct Add {
        const char* name;
        uint16_t expected_index;
    };
    // The second m.c goes behind the first: with a.c, m.c, n.c, z.c in the table it lands at index
    // 2, not 1. "0" comes first because digits sort before letters.
    const Add adds[] = {{"m.c", 0}, {"z.c", 1}, {"a.c", 0}, {"n.c", 2}, {"m.c", 2}, {"0", 0}};
    // Each add gets its own offset, which tells the two m.c records apart when the returned index
    // is checked.
    uint32_t offset = 100;
    for (const Add& a : adds) {
        std::optional<uint16_t> at = qb::add_dir_entry(&dir, a.name, offset, 5);
        ASSERT_TRUE(at.has_value()) << a.name;
        EXPECT_EQ(*at, a.expected_index) << a.name;
        qb::DirEntry e = qb::get_dir_entry(dir, *at);
        EXPECT_STREQ(e.name, a.name);
        EXPECT_EQ(e.offset, offset);
        EXPECT_EQ(e.size, 5);
        EXPECT_EQ(e.type, 0);
        offset += 10;
    }
    EXPECT_EQ(names_of(dir), (std::vector<std::string>{"0", "a.c", "m.c", "m.c", "n.c", "z.c"}));
    // Index 1 is a.c; the records behind it move down and keep their order.
    qb::remove_dir_entry(&dir, 1);
    EXPECT_EQ(names_of(dir), (std::vector<std::string>{"0", "m.c", "m.c", "n.c", "z.c"}));
    qb::release_directory(&dir);
}

TEST(Directory, FindsByAtMostTwelveCharacters) {
    qb::Directory dir;
    // The names are added out of order, and two of them differ only in the twelfth character, so
    // comparing fewer characters would confuse them.
    for (const char* n : {"abcdefgh.txt", "b.c", "abcdefgh.tx", "c"}) ASSERT_TRUE(qb::add_dir_entry(&dir, n, 0, 0));
    struct Case {
        const char* wanted;
        const char* found;  // nullptr: no record
    };
    // A beginning of a stored name is no match: "b" does not find b.c, and an empty name finds
    // nothing.
    const Case cases[] = {
        {"abcdefgh.txt", "abcdefgh.txt"},   // 12 characters, stored with no NUL
        {"abcdefgh.txtx", "abcdefgh.txt"},  // only the first 12 count
        {"abcdefgh.tx", "abcdefgh.tx"},    {"b.c", "b.c"}, {"b", nullptr}, {"", nullptr}, {"d", nullptr},
    };
    for (const Case& c : cases) {
        std::optional<uint16_t> at = qb::find_dir_entry(dir, c.wanted);
        if (!c.found) {
            EXPECT_FALSE(at.has_value()) << c.wanted;
            continue;
        }
        ASSERT_TRUE(at.has_value()) << c.wanted;
        EXPECT_STREQ(qb::get_dir_entry(dir, *at).name, c.found);
    }
    qb::release_directory(&dir);
}

TEST(Directory, SortPutsARenamedRecordInPlace) {
    qb::Directory dir;
    const std::vector<std::string> names = {"b", "d", "f", "h", "j", "l", "n"};
    for (const auto& n : names) ASSERT_TRUE(qb::add_dir_entry(&dir, n.c_str(), 0, 0));
    // Index 5 holds "l". Renamed to "a" it belongs at index 0, so the sort has to move the five
    // records b to j up by one, while n stays last.
    qb::DirEntry e = qb::get_dir_entry(dir, 5);
    qb::set_entry_name(&e, "a");
    qb::put_dir_entry(&dir, 5, e);
    qb::sort_directory(&dir);
    EXPECT_EQ(names_of(dir), (std::vector<std::string>{"a", "b", "d", "f", "h", "j", "n"}));
    qb::release_directory(&dir);
}

TEST(Directory, SaveWritesAtDataEndAndCutsTheRest) {
    TempDir d;
    Opened o;
    // Member data "AAAABB", then an old directory of 2 records and fill: the
    // new directory of one record at 4 ends well before the old end.
    open_archive(d, tsup::make_archive({{"a.c", "AAAA"}, {"b.c", "BB"}}, "    "), &o);
    qb::Directory dir;
    ASSERT_TRUE(qb::add_dir_entry(&dir, "a.c", 0, 4));
    // The old file has 6 + 38 + 6 + 4 = 54 bytes and the new one 4 + 19 + 6 = 29. The new
    // directory starts over the old "BB", and without the cut 25 stale bytes would follow the
    // trailer.
    ASSERT_TRUE(qb::save_directory(o.f, dir, 4));
    plat::file_close(o.f);
    o.f = nullptr;
    EXPECT_EQ(tsup::show(d.read("lib.arc")), tsup::show(tsup::make_archive({{"a.c", "AAAA"}})));
    qb::release_directory(&dir);
}

TEST(Directory, HoldsAtMost3448Records) {
    TempDir d;
    std::vector<FixtureMember> members;
    // 3448 records of 19 bytes take 65,512 bytes; one more would need 65,531. Counting from 10000
    // gives every number five digits, so the names are already in text order.
    for (int i = 0; i < 3448; ++i) members.push_back({"m" + std::to_string(10000 + i), ""});
    {
        // This scope closes the first archive before lib.arc is written again with one record
        // more.
        Opened o;
        open_archive(d, tsup::make_archive(members), &o);
        qb::Directory dir;
        uint32_t distance = 0;
        ASSERT_TRUE(qb::load_directory(o.f, 0, &dir, &distance));
        EXPECT_EQ(dir.count, 3448);
        EXPECT_FALSE(qb::add_dir_entry(&dir, "a", 0, 0).has_value()) << "the block cannot grow past 65,520 bytes";
        EXPECT_EQ(dir.count, 3448);
        // "a" would sort ahead of every record, so m10000 still being first shows that the refused
        // add shifted nothing.
        EXPECT_STREQ(qb::get_dir_entry(dir, 0).name, "m10000");
        qb::release_directory(&dir);
    }
    members.push_back({"z", ""});
    Opened o;
    open_archive(d, tsup::make_archive(members), &o);
    qb::Directory dir;
    uint32_t distance = 0;
    EXPECT_FALSE(qb::load_directory(o.f, 0, &dir, &distance));
    // A refused load leaves no table behind, so there is nothing to release here.
    EXPECT_TRUE(dir.table.bytes.null());
}

}  // namespace

// The cursor: every record in order across its refills, a second pass from a
// seek, member reads between records, and a trailer that claims too much.
TEST(DirCursor, GivesEveryRecordInOrderWhateverIsReadBetween) {
    TempDir d;
    Opened o;
    std::vector<FixtureMember> members;
    // The names are not in text order (m10.c follows m9.c), so the cursor is held to the stored
    // positions rather than to sorting. Lengths cycle through 0 to 4, which makes 14 x 10 = 140
    // bytes of data in all.
    for (int i = 0; i < 70; ++i) members.push_back({"m" + std::to_string(i) + ".c", std::string(i % 5, 'x'), 0});
    open_archive(d, tsup::make_archive(members, "  "), &o);
    qb::DirCursor c;
    ASSERT_TRUE(qb::open_dir_cursor(o.f, 2, &c));
    EXPECT_EQ(c.count, 70);
    uint32_t data = 0;
    for (int i = 0; i < 70; ++i) data += i % 5;
    EXPECT_EQ(c.first, data) << "the member data ends where the records begin";
    qb::DirEntry e;
    for (int i = 0; i < 70; ++i) {
        ASSERT_EQ(qb::next_dir_record(&c, &e), qb::CursorStep::record) << i;
        EXPECT_EQ(std::string(e.name), members[i].name);
        // The cursor therefore has to seek for itself before each refill instead of trusting the
        // stream position.
        ASSERT_TRUE(plat::file_seek_set(o.f, 0));  // a member read moves the stream
    }
    EXPECT_EQ(qb::next_dir_record(&c, &e), qb::CursorStep::end);
    // Seeking works after the end was reached, and both forward to a record in the middle and back
    // to the first.
    qb::seek_dir_record(&c, 33);
    ASSERT_EQ(qb::next_dir_record(&c, &e), qb::CursorStep::record);
    EXPECT_STREQ(e.name, "m33.c");
    qb::seek_dir_record(&c, 0);
    ASSERT_EQ(qb::next_dir_record(&c, &e), qb::CursorStep::record);
    EXPECT_STREQ(e.name, "m0.c");
}

TEST(DirCursor, RefusesATrailerThatClaimsMoreThanTheFile) {
    TempDir d;
    Opened o;
    // The file holds one record and the trailer, 19 + 6 = 25 bytes, while a count of 2 needs 38 +
    // 6 = 44.
    open_archive(d, tsup::dir_record("a.c", 0, 0, 0) + tsup::trailer(2), &o);
    qb::DirCursor c;
    EXPECT_FALSE(qb::open_dir_cursor(o.f, 0, &c));
    Opened empty;
    open_archive(d, tsup::trailer(0), &empty);
    // The cursor that was just refused is used again here: a count of 0 is valid and gives the end
    // at the first step.
    ASSERT_TRUE(qb::open_dir_cursor(empty.f, 0, &c));
    qb::DirEntry e;
    EXPECT_EQ(qb::next_dir_record(&c, &e), qb::CursorStep::end);
}

// The search: every record of a directory larger than one read of the
// cursor is found, with its own fields; names before, between and after the
// records, and a name longer than a record holds, are not.
TEST(DirCursor, FindsEveryRecordByItsWholeName) {
    TempDir d;
    Opened o;
    std::vector<FixtureMember> members;
    for (int i = 0; i < 70; ++i) {
        char name[16];
        // Three digits make text order the same as number order, so the records lie sorted by
        // name, as add_dir_entry would keep them.
        std::snprintf(name, sizeof name, "m%03d.c", i);
        // Lengths cycle through 0, 1 and 2, so an empty member shares its offset with the next
        // one: m000.c and m001.c both start at 0. The 70 members hold 69 bytes, which puts
        // zztwelve.abc at 69.
        members.push_back({name, std::string(i % 3, 'x'), 0});
    }
    members.push_back({"zztwelve.abc", "y", 0});  // as long as a record's name
    open_archive(d, tsup::make_archive(members, ""), &o);
    qb::DirCursor c;
    ASSERT_TRUE(qb::open_dir_cursor(o.f, 0, &c));
    uint32_t offset = 0;
    qb::DirEntry e;
    for (const FixtureMember& m : members) {
        ASSERT_TRUE(qb::find_dir_record(&c, m.name.c_str(), &e)) << m.name;
        EXPECT_STREQ(e.name, m.name.c_str());
        EXPECT_EQ(e.offset, offset) << m.name;
        offset += static_cast<uint32_t>(m.data.size());
    }
    // "m034" is cut short and "m034.c0" runs on past a stored name; "z" falls between m069.c and
    // zztwelve.abc. The last name has 13 characters whose first 12 match a record, yet it is not
    // found, whereas find_dir_entry ignores what follows the twelfth.
    for (const char* absent : {"a", "m034", "m034.c0", "m069.cc", "z", "zztwelve.abcd"}) {
        EXPECT_FALSE(qb::find_dir_record(&c, absent, &e)) << absent;
    }
}
