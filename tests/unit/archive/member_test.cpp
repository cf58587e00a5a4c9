// A file made a member by the packer (compressed, stored as it is, refused,
// at the limits of the codec's buffer and of a block), and a member read
// back by the reader with every outcome of a record.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "archive/format/member.h"
#include "archive/run/member_packer.h"
#include "e2e.h"

namespace {

using tsup::TempDir;

// n bytes of a short text over and over: compresses well.
std::string text(size_t n) {
    const std::string line = "int main(void) { return quilbox(argc, argv); }\n";
    std::string s;
    while (s.size() < n) s += line;
    return s.substr(0, n);
}

// A file of the given bytes, open for reading.
struct FileOf {
    TempDir d;
    plat::File* f = nullptr;
    explicit FileOf(const std::string& bytes) {
        d.write("f", bytes);
        f = plat::file_open((d / "f").string().c_str(), plat::OpenMode::read);
        EXPECT_NE(f, nullptr);
    }
    ~FileOf() { plat::file_close(f); }
};

std::string bytes_of(plat::FarBytes b, uint16_t n) { return {reinterpret_cast<const char*>(b.host_ptr()), n}; }

// What the packer made of a file.
struct Packed {
    qb::PackResult result = qb::PackResult::ok;
    uint8_t type = 0;
    std::string stored = {};  // the bytes to store
    bool held = false;        // the packer left blocks to release (only on ok may it)
};

Packed settled(qb::PackResult result, qb::PackedMember* m) {
    Packed p;
    p.result = result;
    p.held = !m->data.bytes.null() || !m->work.bytes.null();
    if (result == qb::PackResult::ok) {
        p.type = m->type;
        p.stored = bytes_of(m->bytes(), m->size);
        qb::release_member(m);
    }
    return p;
}

// What pack_member made of a file of the given bytes, asked for n of them.
Packed pack(const std::string& file, uint16_t n, qb::Compression compress, qb::Unpacked unpacked) {
    FileOf src(file);
    qb::PackedMember m;
    return settled(qb::pack_member(src.f, n, compress, unpacked, &m), &m);
}

// The same packed ahead of its turn, its compression on a worker; nothing
// when pack_ahead had no block for the bytes (the turn then packs them with
// pack_member).
std::optional<Packed> pack_on_a_worker(const std::string& file, uint16_t n, qb::Compression compress,
                                       qb::Unpacked unpacked) {
    FileOf src(file);
    auto ahead = std::make_unique<qb::PackAhead>();
    if (!qb::pack_ahead(src.f, n, compress, ahead.get())) return std::nullopt;
    qb::PackedMember m;
    return settled(qb::finish_pack(ahead.get(), compress, unpacked, &m), &m);
}

// Takes a member's bytes out of a block the reader gave: on ok into
// *bytes; on every other result nothing may be held.
qb::MemberRead taken(qb::MemberRead r, plat::Block* b, uint16_t length, std::string* bytes) {
    if (r == qb::MemberRead::ok) {
        *bytes = bytes_of(b->bytes, length);
        plat::mem_release(b);
    } else {
        EXPECT_TRUE(b->bytes.null()) << "nothing is held but on ok";
    }
    return r;
}

// Reads the member of a record over the given archive bytes (file_length
// as given, else the bytes' length); its bytes when ok.
qb::MemberRead read(const std::string& archive, const qb::DirEntry& e, std::string* bytes,
                    std::optional<uint32_t> file_length = std::nullopt) {
    FileOf f(archive);
    plat::Block b;
    uint16_t length = 0;
    qb::MemberRead r =
        qb::read_member(f.f, file_length.value_or(static_cast<uint32_t>(archive.size())), e, &b, &length);
    return taken(r, &b, length, bytes);
}

// The same read ahead of its turn, its expansion on a worker; nothing when
// read_member_ahead left the member to the turn.
std::optional<qb::MemberRead> read_on_a_worker(const std::string& archive, const qb::DirEntry& e, std::string* bytes,
                                               std::optional<uint32_t> file_length = std::nullopt) {
    FileOf f(archive);
    auto ahead = std::make_unique<qb::MemberAhead>();
    if (!qb::read_member_ahead(f.f, file_length.value_or(static_cast<uint32_t>(archive.size())), e, ahead.get())) {
        qb::close_member_ahead(ahead.get());
        return std::nullopt;
    }
    plat::Block b;
    uint16_t length = 0;
    qb::MemberRead r = qb::finish_member(ahead.get(), &b, &length);
    qb::close_member_ahead(ahead.get());
    return taken(r, &b, length, bytes);
}

qb::DirEntry record(uint16_t size, uint32_t offset, uint8_t type) {
    qb::DirEntry e;
    e.size = size;
    e.offset = offset;
    e.type = type;
    return e;
}

TEST(Packer, EachFileBecomesTheMemberItsSizeAndBytesCallFor) {
    using qb::PackResult;
    using qb::Unpacked;
    enum class Stored { compressed, as_is };
    constexpr qb::Compression NONE = qb::Compression::none;
    constexpr qb::Compression WRAPPED = qb::Compression::wrapped;
    constexpr qb::Compression SHORTER = qb::Compression::shorter;
    struct Case {
        const char* label;
        std::string file;
        uint32_t n;  // bytes asked for
        qb::Compression compress;
        Unpacked unpacked;
        PackResult result;
        Stored stored;
        uint8_t type;  // for a compressed member: n / 256 rounded up
    };
    const Case cases[] = {
        {"text", text(3000), 3000, WRAPPED, Unpacked::refuse, PackResult::ok, Stored::compressed, 12},
        {"256 bytes", text(256), 256, WRAPPED, Unpacked::refuse, PackResult::ok, Stored::compressed, 1},
        {"257 bytes", text(257), 257, WRAPPED, Unpacked::refuse, PackResult::ok, Stored::compressed, 2},
        {"text, no compression asked", text(3000), 3000, NONE, Unpacked::refuse, PackResult::ok, Stored::as_is, 0},
        {"noise", tsup::noise(3000), 3000, WRAPPED, Unpacked::refuse, PackResult::ok, Stored::as_is, 0},
        {"one byte", "x", 1, WRAPPED, Unpacked::refuse, PackResult::ok, Stored::as_is, 0},
        // The codec takes no empty input: the update refuses an empty file
        // it is to compress (":3"), the convert stores it as it is.
        {"empty", "", 0, NONE, Unpacked::refuse, PackResult::ok, Stored::as_is, 0},
        {"empty, compressed", "", 0, WRAPPED, Unpacked::refuse, PackResult::codec_failed, Stored::as_is, 0},
        {"empty, compressed, stored", "", 0, WRAPPED, Unpacked::store, PackResult::ok, Stored::as_is, 0},
        {"first bytes of a longer file", text(5000), 1000, WRAPPED, Unpacked::refuse, PackResult::ok, Stored::compressed,
         4},
        // The codec's buffer, half as much again as the file in 16 bits,
        // last fits at 43,687 bytes and wraps from 43,688 on.
        {"largest to compress", text(43687), 43687, WRAPPED, Unpacked::refuse, PackResult::ok, Stored::compressed, 171},
        {"buffer wraps", text(43688), 43688, WRAPPED, Unpacked::refuse, PackResult::no_buffer, Stored::as_is, 0},
        {"buffer wraps, stored", text(43688), 43688, WRAPPED, Unpacked::store, PackResult::ok, Stored::as_is, 0},
        {"largest block", text(65520), 65520, WRAPPED, Unpacked::store, PackResult::ok, Stored::as_is, 0},
        // In a buffer one byte shorter than the member, nothing wraps: any
        // length a block holds is compressed when that pays.
        {"no wrap, 43,688 bytes", text(43688), 43688, SHORTER, Unpacked::refuse, PackResult::ok, Stored::compressed,
         171},
        {"no wrap, a piece", text(65024), 65024, SHORTER, Unpacked::refuse, PackResult::ok, Stored::compressed, 254},
        {"no wrap, noise", tsup::noise(50000), 50000, SHORTER, Unpacked::refuse, PackResult::ok, Stored::as_is, 0},
        {"no wrap, one byte", "x", 1, SHORTER, Unpacked::store, PackResult::ok, Stored::as_is, 0},
        {"past the largest block", text(65521), 65521, NONE, Unpacked::store, PackResult::no_memory, Stored::as_is, 0},
        {"file shorter than asked", text(99), 100, WRAPPED, Unpacked::store, PackResult::unreadable, Stored::as_is, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Packed p = pack(c.file, static_cast<uint16_t>(c.n), c.compress, c.unpacked);
        ASSERT_EQ(p.result, c.result);
        // Packed ahead, it is the same member, or left to the turn for want
        // of a block.
        std::optional<Packed> ahead = pack_on_a_worker(c.file, static_cast<uint16_t>(c.n), c.compress, c.unpacked);
        EXPECT_EQ(ahead.has_value(), c.result != PackResult::no_memory);
        if (ahead) {
            EXPECT_EQ(ahead->result, p.result);
            EXPECT_EQ(ahead->type, p.type);
            EXPECT_TRUE(ahead->stored == p.stored);
            EXPECT_EQ(ahead->held, p.held);
        }
        if (c.result != PackResult::ok) {
            EXPECT_FALSE(p.held) << "nothing is held but on ok";
            continue;
        }
        const std::string want = c.file.substr(0, c.n);
        if (c.stored == Stored::as_is) {
            EXPECT_EQ(p.type, qb::TYPE_STORED);
            EXPECT_TRUE(p.stored == want);
            continue;
        }
        EXPECT_EQ(p.type, c.type);
        EXPECT_LT(p.stored.size(), c.n);
        std::string back;
        ASSERT_EQ(read(p.stored, record(static_cast<uint16_t>(p.stored.size()), 0, p.type), &back), qb::MemberRead::ok);
        EXPECT_TRUE(back == want) << "the member expands to the file's bytes";
    }
}

// A stream of the codec with codes up to 12 bits, as a type 255 member
// holds, of bytes that need them (more strings than 11 bits can number).
std::string wide_stream(const std::string& bytes) {
    std::string in = bytes;
    std::string out(bytes.size() * 2, '\0');
    int32_t n = lz_compress(plat::FarBytes(reinterpret_cast<uint8_t*>(in.data())), static_cast<uint16_t>(in.size()),
                            plat::FarBytes(reinterpret_cast<uint8_t*>(out.data())), static_cast<uint16_t>(out.size()),
                            qb::WIDE_MAX_BITS);
    EXPECT_GT(n, 0);
    return out.substr(0, n < 0 ? 0 : static_cast<size_t>(n));
}

TEST(Reader, EachRecordReadsToItsBytesOrSaysWhy) {
    using qb::MemberRead;
    // Member data: "stored" at 0, a text of 512 bytes compressed as type 2,
    // one of 513 bytes as type 3, a text compressed with 12-bit codes, four
    // bytes that no stream begins with, and filler long enough for the
    // largest records.
    const std::string plain = "stored";
    const std::string narrow_text = text(512);
    const Packed narrow = pack(narrow_text, 512, qb::Compression::wrapped, qb::Unpacked::refuse);
    ASSERT_EQ(narrow.type, 2);
    const Packed longer = pack(text(513), 513, qb::Compression::wrapped, qb::Unpacked::refuse);
    ASSERT_EQ(longer.type, 3);
    std::string wide_text = tsup::noise(20000);
    for (auto& c : wide_text) c = static_cast<char>('a' + static_cast<uint8_t>(c) % 4);
    const std::string wide = wide_stream(wide_text);
    ASSERT_LT(wide.size() * 8, 65520u);
    const std::string archive =
        plain + narrow.stored + longer.stored + wide + "\xff\xff\xff\xff" + std::string(66000, 'f');
    const uint16_t n = static_cast<uint16_t>(narrow.stored.size());
    const uint16_t l = static_cast<uint16_t>(longer.stored.size());
    const uint16_t w = static_cast<uint16_t>(wide.size());
    const uint32_t longer_at = 6 + n;
    const uint32_t wide_at = longer_at + l;
    const uint32_t after = wide_at + w;
    const uint32_t end = static_cast<uint32_t>(archive.size());
    struct Case {
        const char* label;
        qb::DirEntry e;
        MemberRead result;
        std::string bytes = {};
        std::optional<uint32_t> file_length = std::nullopt;
    };
    const Case cases[] = {
        {"stored", record(6, 0, 0), MemberRead::ok, plain},
        {"empty", record(0, 3, 0), MemberRead::ok, ""},
        // Type 2 allows 512 bytes, and a writer gives it more than 256.
        {"compressed, filling its allowance", record(n, 6, 2), MemberRead::ok, narrow_text},
        {"expands to no more than a type below", record(n, 6, 3), MemberRead::ended_early},
        {"expands past its allowance", record(n, 6, 1), MemberRead::damaged},
        {"expands one byte past its allowance", record(l, longer_at, 2), MemberRead::damaged},
        {"compressed, wide", record(w, wide_at, 255), MemberRead::ok, wide_text},
        {"wide, read with 11-bit codes", record(w, wide_at, 254), MemberRead::damaged},
        {"not a compressed stream", record(4, after, 3), MemberRead::damaged},
        {"ends at the file's end", record(6, end - 6, 0), MemberRead::ok, "ffffff"},
        {"runs past the file's end", record(6, end - 5, 0), MemberRead::outside},
        {"starts past the file's end", record(0, end + 1, 0), MemberRead::outside},
        {"the file shorter than it was", record(6, end, 0), MemberRead::read_failed, "", end + 6},
        {"larger than a block", record(65521, after, 0), MemberRead::no_memory},
        {"allowance below its size", record(257, after, 1), MemberRead::no_room},
        // 8 x 8,191 = 65,528: over the largest block; 8 x 9,000 is over 16 bits.
        {"wide allowance over a block", record(8191, after, 255), MemberRead::no_room},
        {"wide allowance over 16 bits", record(9000, after, 255), MemberRead::no_room},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::string bytes;
        ASSERT_EQ(read(archive, c.e, &bytes, c.file_length), c.result);
        if (c.result == MemberRead::ok) {
            EXPECT_TRUE(bytes == c.bytes) << tsup::show(bytes.substr(0, 40));
        }
        // Read ahead, the member comes out the same when the codec has a
        // say in it; every other outcome is left to the turn.
        std::string ahead_bytes;
        std::optional<MemberRead> ahead = read_on_a_worker(archive, c.e, &ahead_bytes, c.file_length);
        const bool decoded =
            c.result == MemberRead::ok || c.result == MemberRead::damaged || c.result == MemberRead::ended_early;
        ASSERT_EQ(ahead.has_value(), decoded);
        if (ahead) {
            EXPECT_EQ(*ahead, c.result);
            EXPECT_TRUE(ahead_bytes == bytes);
        }
    }
    // 8 x 8,190 = 65,520 is the largest block: the expansion is tried.
    std::string bytes;
    EXPECT_NE(read(archive, record(8190, after, 255), &bytes), MemberRead::no_room);
}

}  // namespace
