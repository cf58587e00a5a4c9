// Archive bytes in the tests and the fuzz targets: archives built from
// tables (members laid out from offset 0 in the order given, then the
// records, then the trailer and any fill bytes), and the records of an
// archive a command wrote, read back. It works on the bytes on its own,
// without the archive code it is there to check, needs nothing else of the
// test support, and reports nothing itself: each caller says what it
// expected.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tsup {

// Little-endian fields, as the archive stores them.
inline std::string le16(uint16_t v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
inline std::string le32(uint32_t v) {
    return le16(static_cast<uint16_t>(v & 0xFFFF)) + le16(static_cast<uint16_t>(v >> 16));
}
inline uint32_t get_le(const std::string& b, size_t at, int n) {
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(b[at + static_cast<size_t>(i)]);
    return v;
}

// The last four bytes of the trailer, after the member count.
inline const std::string TRAILER_MARK = {'\x01', '\x04', '1', '2'};

struct FixtureMember {
    std::string name;  // at most 12 characters
    std::string data;  // the stored bytes
    uint8_t type = 0;  // 0 stored; 1..254, 255 compressed
};

// One 19-byte record: name NUL-padded to 12, size, offset, type.
inline std::string dir_record(const std::string& name, uint16_t size, uint32_t offset, uint8_t type) {
    std::string r = name.substr(0, 12);
    r.resize(12, '\0');
    return r + le16(size) + le32(offset) + std::string(1, static_cast<char>(type));
}

inline std::string trailer(uint16_t count) { return le16(count) + TRAILER_MARK; }

inline std::string make_archive(const std::vector<FixtureMember>& members, const std::string& fill = "") {
    std::string data;
    std::string dir;
    for (const auto& m : members) {
        dir += dir_record(m.name, static_cast<uint16_t>(m.data.size()), static_cast<uint32_t>(data.size()), m.type);
        data += m.data;
    }
    return data + dir + trailer(static_cast<uint16_t>(members.size())) + fill;
}

// Three members for the in-place commands: a.c at 0 (6 bytes), b.c at 6
// (12 bytes), c.c at 18 (3 bytes, compressed).
inline const std::string DATA = "alpha\nbravo bravo\n\x01\x02\x03";
inline const std::string REC_A = dir_record("a.c", 6, 0, 0);
inline const std::string REC_B = dir_record("b.c", 12, 6, 0);
inline const std::string REC_C = dir_record("c.c", 3, 18, 3);
inline const std::string BEFORE = DATA + REC_A + REC_B + REC_C + trailer(3);

struct Record {
    std::string name;  // up to its first 0x00, at most 12 characters
    uint16_t size = 0;
    uint32_t offset = 0;
    uint8_t type = 0;
};

// The records of an archive that ends in its trailer (no fill bytes), in
// directory order. Nothing when the last bytes are not the trailer's mark or
// the directory it claims does not fit in the file; with data_inside, also
// when a record's block runs into the directory.
inline std::optional<std::vector<Record>> read_records(const std::string& archive, bool data_inside = false) {
    if (archive.size() < 6 || archive.compare(archive.size() - 4, 4, TRAILER_MARK) != 0) return std::nullopt;
    size_t count = get_le(archive, archive.size() - 6, 2);
    if (19 * count + 6 > archive.size()) return std::nullopt;
    size_t first = archive.size() - 6 - 19 * count;
    std::vector<Record> out;
    for (size_t i = 0, at = first; i < count; ++i, at += 19) {
        Record r;
        r.name = archive.substr(at, 12).c_str();
        r.size = static_cast<uint16_t>(get_le(archive, at + 12, 2));
        r.offset = get_le(archive, at + 14, 4);
        r.type = static_cast<uint8_t>(archive[at + 18]);
        if (data_inside && static_cast<size_t>(r.offset) + r.size > first) return std::nullopt;
        out.push_back(r);
    }
    return out;
}

// The stored bytes of one record.
inline std::string block_of(const std::string& archive, const Record& r) { return archive.substr(r.offset, r.size); }

}  // namespace tsup
