// The tree index: its stream as the writer makes it (byte for byte against a
// stream built here field by field), the reader's refusals of hostile
// streams, whole and by entry, the member names, and the matching of the
// member table to a directory whose blocks moved.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "archive/run/member_packer.h"
#include "archive/names/plain_name.h"
#include "archive/format/tree_index.h"
#include "archive_fixture.h"
#include "e2e.h"
#include "platform/checksum.h"
#include "platform/files.h"
#include "platform/filesys.h"

namespace {

using tsup::le16;
using tsup::le32;

std::string le64(uint64_t v) { return le32(static_cast<uint32_t>(v)) + le32(static_cast<uint32_t>(v >> 32)); }

uint32_t crc_of(const std::string& s) {
    return plat::crc32_update(plat::CRC32_EMPTY, reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

// An entry and a member as the tests write them.
struct E {
    uint8_t kind = 0;  // 0 file, 1 folder, 2 link
    std::string path;
    uint64_t length = 0;
    uint32_t crc = 0;
    uint16_t first = 0;
    uint16_t members = 0;
    std::string target;
    uint16_t mode = 0644;
    int64_t seconds = 1700000000;
    uint32_t nanoseconds = 123456789;
};

struct M {
    std::string name;
    uint16_t size;
    uint8_t type;
    uint32_t crc;
};

// The stream laid out field by field, as docs/archive-format.md gives it.
// entry_count < 0 writes the true count.
std::string raw_stream(const std::vector<M>& members, const std::vector<E>& entries, long entry_count = -1) {
    std::string body;
    for (const M& m : members) {
        std::string name = m.name;
        name.resize(12, '\0');
        body += name + le16(m.size) + std::string(1, static_cast<char>(m.type)) + le32(m.crc);
    }
    for (const E& e : entries) {
        body += std::string(1, static_cast<char>(e.kind)) + le16(e.mode) + le64(static_cast<uint64_t>(e.seconds)) +
                le32(e.nanoseconds) + le64(e.length) + le32(e.crc) + le16(e.first) + le16(e.members) +
                le16(static_cast<uint16_t>(e.path.size())) + le16(static_cast<uint16_t>(e.target.size())) + e.path +
                e.target;
    }
    uint32_t count = entry_count < 0 ? static_cast<uint32_t>(entries.size()) : static_cast<uint32_t>(entry_count);
    uint32_t total = static_cast<uint32_t>(18 + body.size() + 4);
    std::string s = std::string("QBTI") + le16(1) + le16(0) + le32(count) +
                    le16(static_cast<uint16_t>(members.size())) + le32(total) + body;
    return s + le32(crc_of(s));
}

// The stream's length and CRC made right again after a change.
std::string reseal(std::string s) {
    s.resize(s.size() - 4);
    uint32_t total = static_cast<uint32_t>(s.size() + 4);
    s.replace(14, 4, le32(total));
    return s + le32(crc_of(s));
}

qb::IndexError parse(const std::string& s, qb::TreeIndex* index) {
    return qb::parse_tree_index(reinterpret_cast<const uint8_t*>(s.data()), s.size(), index);
}

qb::IndexEntry to_index_entry(const E& e) {
    qb::IndexEntry ie;
    ie.kind = static_cast<qb::EntryKind>(e.kind);
    ie.mode = e.mode;
    ie.mtime_s = e.seconds;
    ie.mtime_ns = e.nanoseconds;
    ie.length = e.length;
    ie.crc = e.crc;
    ie.first_member = e.first;
    ie.members = e.members;
    ie.path = reinterpret_cast<const uint8_t*>(e.path.data());
    ie.path_bytes = static_cast<uint16_t>(e.path.size());
    ie.target = reinterpret_cast<const uint8_t*>(e.target.data());
    ie.target_bytes = static_cast<uint16_t>(e.target.size());
    return ie;
}

std::string path_of(const qb::IndexEntry& e) { return {reinterpret_cast<const char*>(e.path), e.path_bytes}; }

// A small tree: a folder, a file of two pieces (one stored, one
// compressed), an empty file, a link, and a file identical to the first
// sharing its run.
const std::vector<M> TREE_MEMBERS = {
    {"zlib0000.~h", 65024, 0, 0x11111111},
    {"zlib0001.~h", 300, 2, 0x22222222},
};
const uint64_t ZLIB_LENGTH = 65024 + 400;
const std::vector<E> TREE_ENTRIES = {
    {1, "src", 0, 0, 0, 0, "", 0755},
    {0, "src/zlib.h", ZLIB_LENGTH, 0xCAFEF00D, 0, 2, ""},
    {0, "src/empty", 0, 0, 0, 0, ""},
    {2, "src/link", 0, 0, 0, 0, "zlib.h", 0777},
    {0, "copy/zlib.h", ZLIB_LENGTH, 0xCAFEF00D, 0, 2, ""},
};

TEST(TreeIndexStream, WriterMakesTheLayoutAndTheReaderGivesItBack) {
    qb::IndexWriter w;
    for (const M& m : TREE_MEMBERS) {
        qb::IndexMember im;
        std::strcpy(im.name, m.name.c_str());
        im.stored_size = m.size;
        im.type = m.type;
        im.crc = m.crc;
        uint16_t at = 0;
        ASSERT_EQ(qb::add_index_member(&w, im, &at), qb::IndexAdd::ok);
    }
    for (const E& e : TREE_ENTRIES) {
        qb::EntryProblem p;
        ASSERT_EQ(qb::add_index_entry(&w, to_index_entry(e), &p), qb::IndexAdd::ok) << e.path << ": " << qb::entry_problem_text(p);
    }
    plat::LargeBlock stream;
    ASSERT_TRUE(qb::finish_tree_index(w, &stream));
    std::string made(reinterpret_cast<const char*>(stream.bytes), stream.size);
    plat::large_release(&stream);
    qb::release_index_writer(&w);
    EXPECT_EQ(tsup::show(made), tsup::show(raw_stream(TREE_MEMBERS, TREE_ENTRIES)));

    qb::TreeIndex index;
    ASSERT_EQ(parse(made, &index), qb::IndexError::ok);
    ASSERT_EQ(index.entry_count, TREE_ENTRIES.size());
    ASSERT_EQ(index.member_count, TREE_MEMBERS.size());
    EXPECT_EQ(index.problems, 0u);
    for (uint32_t i = 0; i < index.entry_count; ++i) {
        const qb::IndexEntry& got = index.entry(i);
        const E& want = TREE_ENTRIES[i];
        EXPECT_EQ(path_of(got), want.path);
        EXPECT_EQ(static_cast<int>(got.kind), want.kind) << want.path;
        EXPECT_EQ(got.mode, want.mode) << want.path;
        EXPECT_EQ(got.mtime_s, want.seconds) << want.path;
        EXPECT_EQ(got.mtime_ns, want.nanoseconds) << want.path;
        EXPECT_EQ(got.length, want.length) << want.path;
        EXPECT_EQ(got.crc, want.crc) << want.path;
        EXPECT_EQ(got.first_member, want.first) << want.path;
        EXPECT_EQ(got.members, want.members) << want.path;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(got.target), got.target_bytes), want.target) << want.path;
    }
    EXPECT_STREQ(index.member(1).name, "zlib0001.~h");
    EXPECT_EQ(index.member(1).stored_size, 300);
    EXPECT_EQ(index.member(1).type, 2);
    EXPECT_EQ(index.member(1).crc, 0x22222222u);
    qb::release_tree_index(&index);
}

TEST(TreeIndexStream, WriterTakesMembersWithinTheirBounds) {
    qb::IndexWriter w;
    qb::IndexMember m;
    uint16_t at = 0;
    struct Case {
        const char* name;
        uint16_t size;
    } refused[] = {{"", 5}, {"a/b", 5}, {"..", 5}, {"~qbtree.001", 5}, {"a.c", 0}};
    for (const Case& c : refused) {
        std::strcpy(m.name, c.name);
        m.stored_size = c.size;
        EXPECT_EQ(qb::add_index_member(&w, m, &at), qb::IndexAdd::bad_entry) << c.name << " of " << c.size;
    }
    std::strcpy(m.name, "a.c");
    m.stored_size = 1;
    for (uint32_t i = 0; i < 0xFFFF; ++i) ASSERT_EQ(qb::add_index_member(&w, m, &at), qb::IndexAdd::ok) << i;
    EXPECT_EQ(at, 0xFFFE);
    EXPECT_EQ(qb::add_index_member(&w, m, &at), qb::IndexAdd::too_many);
    qb::release_index_writer(&w);
}

TEST(TreeIndexStream, EmptyIndexRoundTrips) {
    qb::IndexWriter w;
    plat::LargeBlock stream;
    ASSERT_TRUE(qb::finish_tree_index(w, &stream));
    EXPECT_EQ(stream.size, 22u);
    qb::TreeIndex index;
    EXPECT_EQ(qb::parse_tree_index(stream.bytes, stream.size, &index), qb::IndexError::ok);
    EXPECT_EQ(index.entry_count, 0u);
    qb::release_tree_index(&index);
    plat::large_release(&stream);
}

// Streams an archive may hold that the reader refuses whole.
TEST(TreeIndexRefusals, WholeIndex) {
    const std::string good = raw_stream(TREE_MEMBERS, TREE_ENTRIES);
    auto changed = [&](size_t at, const std::string& bytes) {
        std::string s = good;
        s.replace(at, bytes.size(), bytes);
        return s;
    };
    std::vector<E> long_path = TREE_ENTRIES;
    long_path.push_back({0, std::string(4096, 'a'), 0, 0, 0, 0, ""});
    std::vector<M> slash_member = TREE_MEMBERS;
    slash_member[1].name = "zlib/01.~h";
    std::vector<M> index_member = TREE_MEMBERS;
    index_member[1].name = "~qbtree.000";
    std::string short_crc = good;
    short_crc.resize(good.size() - 4);
    short_crc += le32(crc_of(short_crc) ^ 1);
    struct Case {
        const char* what;
        std::string stream;
        qb::IndexError want;
    } cases[] = {
        {"nothing", "", qb::IndexError::bad_magic},
        {"another mark", changed(0, "QBTX"), qb::IndexError::bad_magic},
        {"the header cut short", good.substr(0, 20), qb::IndexError::bad_length},
        {"version 2", reseal(changed(4, le16(2))), qb::IndexError::bad_version},
        {"a flag", reseal(changed(6, le16(1))), qb::IndexError::bad_version},
        {"a length over the stream", changed(14, le32(static_cast<uint32_t>(good.size() + 1))), qb::IndexError::bad_length},
        {"the last member cut off", good.substr(0, good.size() - 100), qb::IndexError::bad_length},
        {"its CRC off by a bit", short_crc, qb::IndexError::bad_crc},
        {"a bit of a path flipped", changed(good.size() - 10, "X"), qb::IndexError::bad_crc},
        {"a million entries claimed", reseal(changed(8, le32(1000000))), qb::IndexError::bad_count},
        {"over the bound of entries", reseal(changed(8, le32(qb::INDEX_MAX_ENTRIES + 1))), qb::IndexError::bad_count},
        {"65,535 members claimed", reseal(changed(12, le16(0xFFFF))), qb::IndexError::bad_count},
        {"one entry more than held", reseal(changed(8, le32(6))), qb::IndexError::truncated},
        {"one entry fewer than held", reseal(changed(8, le32(4))), qb::IndexError::trailing},
        {"a member with a slash", raw_stream(slash_member, TREE_ENTRIES), qb::IndexError::bad_member},
        {"a member named as the index", raw_stream(index_member, TREE_ENTRIES), qb::IndexError::bad_member},
        {"a member of no bytes", reseal(changed(18 + 12, le16(0))), qb::IndexError::bad_member},
        {"bytes after a member's name", reseal(changed(18 + 10, std::string("\0x", 2))), qb::IndexError::bad_member},
        {"a path of 4,096 bytes", raw_stream(TREE_MEMBERS, long_path), qb::IndexError::bad_field_size},
    };
    for (const Case& c : cases) {
        qb::TreeIndex index;
        EXPECT_EQ(parse(c.stream, &index), c.want)
            << c.what << ": " << qb::index_error_text(parse(c.stream, &index));
        EXPECT_EQ(index.entries.bytes, nullptr) << c.what << ": nothing is held";
    }
}

// A member named as a device of DOS or Windows is an ordinary record name
// to the reader wherever it runs (an older pack on Linux made such names):
// the index stands and names it.
TEST(TreeIndexRefusals, ADeviceNameInTheTableIsNoReasonToRefuse) {
    for (const char* name : {"nul.txt", "con", "COM1.C", "clock$", "lpt9.log"}) {
        std::vector<M> members = TREE_MEMBERS;
        members[1].name = name;
        qb::TreeIndex index;
        ASSERT_EQ(parse(raw_stream(members, TREE_ENTRIES), &index), qb::IndexError::ok) << name;
        EXPECT_EQ(index.problems, 0u) << name;
        EXPECT_STREQ(index.member(1).name, name);
        qb::release_tree_index(&index);
    }
}

// Entries the reader refuses one by one: each added after the good tree,
// which keeps every other entry standing.
TEST(TreeIndexRefusals, OneEntry) {
    using P = qb::EntryProblem;
    struct Case {
        const char* what;
        E entry;
        P want;
    } cases[] = {
        {"a .. part", {0, "src/../x", 0, 0, 0, 0, ""}, P::bad_path},
        {"a path of .. alone", {1, "..", 0, 0, 0, 0, ""}, P::bad_path},
        {"a . part", {0, "./x", 0, 0, 0, 0, ""}, P::bad_path},
        {"an absolute path", {0, "/etc/passwd", 0, 0, 0, 0, ""}, P::bad_path},
        {"an empty part", {0, "src//x", 0, 0, 0, 0, ""}, P::bad_path},
        {"a slash at the end", {1, "src/", 0, 0, 0, 0, ""}, P::bad_path},
        {"an empty path", {1, "", 0, 0, 0, 0, ""}, P::bad_path},
        {"a NUL", {0, std::string("a\0b", 3), 0, 0, 0, 0, ""}, P::bad_path},
        {"a path twice", {1, "src", 0, 0, 0, 0, ""}, P::twice},
        {"a file through a link", {0, "src/link/x", 0, 0, 0, 0, ""}, P::under_other},
        {"a file through a file", {0, "src/empty/x", 0, 0, 0, 0, ""}, P::under_other},
        {"a file over a folder", {0, "copy", 0, 0, 0, 0, ""}, P::under_other},
        {"a link over a folder", {2, "copy", 0, 0, 0, 0, "x"}, P::under_other},
        {"a run past the table", {0, "big", ZLIB_LENGTH, 1, 1, 2, ""}, P::run_outside},
        {"a run of a different file", {0, "tail", 300, 1, 1, 1, ""}, P::overlap},
        {"the same run, another CRC", {0, "other.h", ZLIB_LENGTH, 1, 0, 2, ""}, P::overlap},
        {"too few members", {0, "short", ZLIB_LENGTH, 0, 0, 1, ""}, P::bad_length},
        {"a member for an empty file", {0, "none", 0, 0, 0, 1, ""}, P::bad_length},
        {"a stored piece of another length", {0, "z", 65023, 1, 0, 1, ""}, P::bad_length},
        {"a compressed piece of another type", {0, "w", 65024 + 600, 0xCAFEF00D, 0, 2, ""}, P::bad_length},
        {"a mode with more bits", {1, "d", 0, 0, 0, 0, "", 010000}, P::bad_field},
        {"a second of nanoseconds", {1, "d", 0, 0, 0, 0, "", 0755, 0, 1000000000}, P::bad_field},
        {"a folder with a length", {1, "d", 5, 0, 0, 0, ""}, P::bad_field},
        {"a link with no target", {2, "l", 0, 0, 0, 0, ""}, P::bad_field},
        {"a file with a target", {0, "f", 0, 0, 0, 0, "x"}, P::bad_field},
        {"an unknown kind", {3, "k", 0, 0, 0, 0, ""}, P::bad_field},
        {"members and no length", {1, "d", 0, 0, 1, 0, ""}, P::bad_field},
    };
    for (const Case& c : cases) {
        std::vector<E> entries = TREE_ENTRIES;
        entries.push_back(c.entry);
        qb::TreeIndex index;
        ASSERT_EQ(parse(raw_stream(TREE_MEMBERS, entries), &index), qb::IndexError::ok) << c.what;
        EXPECT_EQ(index.problems, 1u) << c.what;
        const qb::IndexEntry& last = index.entry(index.entry_count - 1);
        EXPECT_EQ(last.problem, c.want) << c.what << ": " << qb::entry_problem_text(last.problem);
        EXPECT_EQ(path_of(last), c.entry.path) << c.what << ": the entry is kept, to be named";
        qb::release_tree_index(&index);

        // The writer refuses what the reader would, and adds nothing.
        qb::IndexWriter w;
        for (const M& m : TREE_MEMBERS) {
            qb::IndexMember im;
            std::strcpy(im.name, m.name.c_str());
            im.stored_size = m.size;
            im.type = m.type;
            im.crc = m.crc;
            uint16_t at = 0;
            ASSERT_EQ(qb::add_index_member(&w, im, &at), qb::IndexAdd::ok);
        }
        qb::EntryProblem p = P::none;
        for (size_t i = 0; i < entries.size(); ++i) {
            qb::IndexEntry ie = to_index_entry(entries[i]);
            qb::IndexAdd got = qb::add_index_entry(&w, ie, &p);
            EXPECT_EQ(got, i + 1 < entries.size() ? qb::IndexAdd::ok : qb::IndexAdd::bad_entry) << c.what;
        }
        EXPECT_EQ(p, c.want) << c.what;
        EXPECT_EQ(w.entry_count, TREE_ENTRIES.size()) << c.what;
        qb::release_index_writer(&w);
    }
}

TEST(TreeIndexNames, MemberNamesArePlainAndPiecesShowThemselves) {
    struct Case {
        std::string part;
        uint32_t k, pieces;
        const char* want;
    } cases[] = {
        {"zlib.h", 0, 1, "zlib.h"},
        {"ZLIB.H", 0, 1, "zlib.h"},  // lowered, as quilbox names it
        {"averylongname.cpp", 0, 1, "averylon.cpp"},
        {"zlib.h", 0, 2, "zlib0000.~h"},
        {"zlib.h", 1, 2, "zlib0001.~h"},
        {"zlib.h", 35, 99, "zlib000z.~h"},
        {"zlib.h", 36, 99, "zlib0010.~h"},
        {"zlib.h", 65534, 65535, "zlib1eke.~h"},
        {"averylongname.cpp", 3, 4, "aver0003.~cp"},
        {"Makefile", 2, 3, "make0002.~"},
        {".bashrc", 0, 2, "0000.~ba"},
        {"a:b\\c\x01", 0, 1, "a_b_c_"},  // bytes no plain name holds
        {"~qbtree.000", 0, 1, "~qbt0000.~00"},  // never an index member's name
        {"x.y.z", 0, 2, "x_y0000.~z"},
    };
    for (const Case& c : cases) {
        char out[13];
        qb::member_name_for(reinterpret_cast<const uint8_t*>(c.part.data()), static_cast<uint16_t>(c.part.size()), c.k,
                            c.pieces, out);
        EXPECT_STREQ(out, c.want) << c.part << " piece " << c.k << " of " << c.pieces;
        EXPECT_TRUE(qb::is_plain_file_name(out)) << out;
    }
}

// A file named as a device of DOS or Windows, in any case and with any
// extension, takes the piece form wherever it is packed: its own name would
// open the device where the archive is read.
TEST(TreeIndexNames, NoMemberIsNamedAsADeviceOfAnySystem) {
    struct Case {
        const char* part;
        const char* want;
    } cases[] = {
        {"nul.txt", "nul0000.~tx"},
        {"CON.H", "con0000.~h"},
        {"Aux.c", "aux0000.~c"},
        {"com1", "com10000.~"},
        {"prn", "prn0000.~"},
        {"lpt9.log", "lpt90000.~lo"},
        {"com5.c", "com50000.~c"},
        {"clock$.c", "cloc0000.~c"},     // of one system only
        {"nul.tar.gz", "nul_0000.~gz"},  // the stem ends at the first dot
        {"con .txt", "con 0000.~tx"},    // Windows drops the blanks before the dot
        {"nul.", "nul0000.~"},
        // Names that only begin as a device's: ordinary names.
        {"console.c", "console.c"},
        {"com10.c", "com10.c"},
        {"com0", "com0"},
        {"lpt.c", "lpt.c"},
        {"nu.l", "nu.l"},
        {"aux_.c", "aux_.c"},
    };
    for (const Case& c : cases) {
        char out[13];
        qb::member_name_for(reinterpret_cast<const uint8_t*>(c.part), static_cast<uint16_t>(std::strlen(c.part)), 0, 1,
                            out);
        EXPECT_STREQ(out, c.want) << c.part;
        EXPECT_FALSE(plat::is_device_name_of(out, plat::device_of_any)) << c.part << " as " << out;
    }
}

TEST(TreeIndexNames, PiecesOfAFile) {
    struct Case {
        uint64_t length;
        uint32_t pieces, last;
    } cases[] = {
        {0, 0, 0}, {1, 1, 1}, {65024, 1, 65024}, {65025, 2, 1}, {5000000, 77, 5000000 - 76 * 65024},
        {uint64_t{65535} * 65024, 65535, 65024},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qb::pieces_for(c.length), c.pieces) << c.length;
        if (c.pieces == 0) continue;
        EXPECT_EQ(qb::piece_length(c.length, 0), c.pieces == 1 ? c.last : qb::PIECE_BYTES) << c.length;
        EXPECT_EQ(qb::piece_length(c.length, c.pieces - 1), c.last) << c.length;
    }
}

TEST(TreeIndexNames, IndexMembers) {
    char name[13];
    qb::index_member_name(0, name);
    EXPECT_STREQ(name, "~qbtree.000");
    qb::index_member_name(999, name);
    EXPECT_STREQ(name, "~qbtree.999");
    EXPECT_TRUE(qb::is_index_member_name("~qbtree.042"));
    for (const char* other : {"~qbtree.00", "~qbtree.0000", "~qbtree.00a", "~qbtre.000", "qbtree.000", ""}) {
        EXPECT_FALSE(qb::is_index_member_name(other)) << other;
    }
}

// The block CRCs of a directory of the tests, and how often each was asked.
struct FakeBlocks {
    std::vector<uint32_t> crc;      // by record; 0 stands for a block that cannot be read
    std::vector<int> asked;
};

bool fake_block_crc(void* context, const qb::DirEntry&, uint32_t r, uint32_t* crc) {
    auto* f = static_cast<FakeBlocks*>(context);
    ++f->asked[r];
    *crc = f->crc[r];
    return f->crc[r] != 0;
}

qb::DirEntry record(const char* name, uint16_t size, uint8_t type, uint32_t offset) {
    qb::DirEntry e;
    qb::set_entry_name(&e, name);
    e.size = size;
    e.type = type;
    e.offset = offset;
    return e;
}

TEST(TreeIndexMatching, ByNameSizeAndTypeWithTheCrcOnlyBetweenTwins) {
    const std::vector<M> members = {
        {"a.c", 10, 0, 0xA},
        {"b.c", 20, 1, 0xB},
        {"upper.c", 30, 1, 0xC1},  // UPPER.C and upper.c: one name, one size
        {"upper.c", 30, 1, 0xC2},
        {"gone.c", 40, 0, 0xD},    // deleted by quilbox since
        {"twin.c", 50, 1, 0xE1},   // of two twins, quilbox deleted this one
        {"twin.c", 50, 1, 0xE2},
        {"bad.c", 60, 1, 0xF1},    // two candidates, one unreadable
        {"bad.c", 60, 1, 0xF2},
    };
    std::vector<E> entries;
    const char* paths[] = {"a.c", "b.c", "UPPER.C", "upper.c", "gone.c", "t/twin.c", "u/twin.c", "v/bad.c", "w/bad.c"};
    for (uint16_t i = 0; i < members.size(); ++i) {
        uint32_t length = members[i].type == 0 ? members[i].size : 200;
        entries.push_back({0, paths[i], length, i, i, 1, ""});
    }
    qb::TreeIndex index;
    ASSERT_EQ(parse(raw_stream(members, entries), &index), qb::IndexError::ok);
    ASSERT_EQ(index.problems, 0u);
    // The directory after quilbox rebuilt the archive: blocks moved, a
    // member of its own added, one member and one twin deleted.
    std::vector<qb::DirEntry> dir = {
        record("upper.c", 30, 1, 0),   // 0: the second twin
        record("x.c", 5, 0, 100),      // 1: added by quilbox -u
        record("bad.c", 60, 1, 200),   // 2: unreadable
        record("b.c", 20, 1, 300),     // 3
        record("upper.c", 30, 1, 400), // 4: the first twin
        record("a.c", 10, 0, 500),     // 5
        record("twin.c", 50, 1, 600),  // 6: the twin left
        record("bad.c", 60, 1, 700),   // 7
        record("~qbtree.000", 9, 1, 800),
        record("a.c", 10, 1, 900),     // 9: another type: not a.c's member
    };
    FakeBlocks blocks{{0xC2, 0x5, 0, 0xB, 0xC1, 0xA, 0xE2, 0xF1, 0x99, 0xA}, std::vector<int>(dir.size())};
    qb::Matching m;
    ASSERT_TRUE(qb::match_members(index, dir.data(), static_cast<uint32_t>(dir.size()), fake_block_crc, &blocks, &m));
    const uint32_t want_record[] = {5, 3, 4, 0, qb::NO_RECORD, qb::NO_RECORD, 6, 7, qb::NO_RECORD};
    for (uint16_t i = 0; i < members.size(); ++i) EXPECT_EQ(m.record_for(i), want_record[i]) << paths[i];
    EXPECT_EQ(m.member_for(1), qb::NO_RECORD);
    EXPECT_EQ(m.member_for(2), qb::NO_RECORD) << "an unreadable block matches nothing";
    EXPECT_EQ(m.member_for(8), qb::INDEX_RECORD);
    EXPECT_EQ(m.member_for(9), qb::NO_RECORD);
    EXPECT_EQ(m.missing, 3u);
    EXPECT_EQ(m.unmatched, 3u);
    const int want_asked[] = {1, 0, 1, 0, 1, 0, 1, 1, 0, 0};
    for (size_t r = 0; r < dir.size(); ++r) EXPECT_EQ(blocks.asked[r], want_asked[r]) << "record " << r;
    EXPECT_TRUE(qb::entry_is_whole(m, index.entry(0)));
    EXPECT_FALSE(qb::entry_is_whole(m, index.entry(4)));
    qb::release_matching(&m);
    qb::release_tree_index(&index);
}

// An index written through the writer and stored as members the way a
// packer stores them: the stream cut at PIECE_BYTES.
struct StoredIndex {
    std::string stream;
    std::vector<tsup::FixtureMember> members;
};

StoredIndex stored_index(uint32_t files) {
    qb::IndexWriter w;
    std::vector<std::string> paths;
    for (uint32_t i = 0; i < files; ++i) paths.push_back("folder/a file with a longish name " + std::to_string(i));
    for (const std::string& p : paths) {
        E e{0, p, 0, 0, 0, 0, ""};
        qb::EntryProblem problem;
        EXPECT_EQ(qb::add_index_entry(&w, to_index_entry(e), &problem), qb::IndexAdd::ok);
    }
    plat::LargeBlock stream;
    EXPECT_TRUE(qb::finish_tree_index(w, &stream));
    StoredIndex out;
    out.stream.assign(reinterpret_cast<const char*>(stream.bytes), stream.size);
    for (uint32_t i = 0; i < qb::index_members_for(stream.size); ++i) {
        char name[13];
        qb::index_member_name(static_cast<uint16_t>(i), name);
        out.members.push_back({name, out.stream.substr(i * qb::PIECE_BYTES, qb::PIECE_BYTES), 0});
    }
    plat::large_release(&stream);
    qb::release_index_writer(&w);
    return out;
}

qb::IndexError load(const tsup::TempDir& d, const std::vector<tsup::FixtureMember>& members, qb::TreeIndex* index,
                    bool* none) {
    d.write("t.arc", tsup::make_archive(members));
    plat::File* f = plat::file_open((d / "t.arc").string().c_str(), plat::OpenMode::read);
    EXPECT_NE(f, nullptr);
    uint32_t fill = 0, length = 0;
    EXPECT_EQ(qb::detect_layout(f, &fill), qb::Layout::current);
    EXPECT_TRUE(plat::file_length(f, &length));
    qb::IndexError e = qb::load_tree_index(f, length, fill, index, none);
    plat::file_close(f);
    return e;
}

TEST(TreeIndexLoading, MembersInNumberOrderMakeTheStream) {
    tsup::TempDir d;
    StoredIndex si = stored_index(2500);
    ASSERT_EQ(si.members.size(), 3u) << "the stream spans three members";
    std::vector<tsup::FixtureMember> members = {{"a.c", "AAAA", 0}};
    members.insert(members.end(), si.members.begin(), si.members.end());
    qb::TreeIndex index;
    bool none = true;
    ASSERT_EQ(load(d, members, &index, &none), qb::IndexError::ok);
    EXPECT_FALSE(none);
    EXPECT_EQ(index.entry_count, 2500u);
    EXPECT_EQ(path_of(index.entry(2499)), "folder/a file with a longish name 2499");
    qb::release_tree_index(&index);

    EXPECT_EQ(load(d, {{"a.c", "AAAA", 0}}, &index, &none), qb::IndexError::ok);
    EXPECT_TRUE(none) << "no ~qbtree.000: no index";

    struct Case {
        const char* what;
        std::vector<tsup::FixtureMember> members;
        qb::IndexError want;
    } cases[] = {
        {"the second member gone", {si.members[0], si.members[2]}, qb::IndexError::member_missing},
        {"the last member gone", {si.members[0], si.members[1]}, qb::IndexError::member_missing},
        {"a member cut short", {si.members[0], {si.members[1].name, si.members[1].data.substr(1), 0}, si.members[2]},
         qb::IndexError::member_length},
        {"a member that does not expand", {si.members[0], {si.members[1].name, si.members[1].data, 200}, si.members[2]},
         qb::IndexError::member_unreadable},
        {"a first member of three bytes", {{si.members[0].name, "QBT", 0}}, qb::IndexError::bad_magic},
        {"the members swapped", {si.members[0], {si.members[1].name, si.members[2].data, 0},
                                 {si.members[2].name, si.members[1].data, 0}}, qb::IndexError::member_length},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(load(d, c.members, &index, &none), c.want) << c.what;
        EXPECT_EQ(index.stream.bytes, nullptr) << c.what;
    }
}

TEST(TreeIndexLoading, ACompressedIndexMemberIsExpanded) {
    tsup::TempDir d;
    StoredIndex si = stored_index(200);
    ASSERT_EQ(si.members.size(), 1u);
    const std::string& stream = si.stream;
    qb::PackedMember m;
    ASSERT_TRUE(plat::mem_get(static_cast<uint32_t>(stream.size()), &m.data));
    m.data.bytes.copy_in(0, stream.data(), static_cast<uint16_t>(stream.size()));
    m.size = static_cast<uint16_t>(stream.size());
    ASSERT_EQ(qb::compress_member(&m, qb::Compression::shorter, qb::Unpacked::refuse), qb::PackResult::ok);
    ASSERT_NE(m.type, qb::TYPE_STORED) << "the index compresses";
    std::string packed(m.size, '\0');
    m.bytes().copy_out(0, packed.data(), m.size);
    uint8_t type = m.type;
    qb::release_member(&m);

    qb::TreeIndex index;
    bool none = true;
    ASSERT_EQ(load(d, {{"~qbtree.000", packed, type}}, &index, &none), qb::IndexError::ok);
    EXPECT_EQ(index.entry_count, 200u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(index.stream.bytes), index.stream.size), stream);
    qb::release_tree_index(&index);
    packed[packed.size() / 2] ^= 0x10;
    qb::IndexError e = load(d, {{"~qbtree.000", packed, type}}, &index, &none);
    EXPECT_TRUE(e == qb::IndexError::bad_crc || e == qb::IndexError::member_unreadable ||
                e == qb::IndexError::member_length)
        << "a flipped bit: " << qb::index_error_text(e);
}

}  // namespace
