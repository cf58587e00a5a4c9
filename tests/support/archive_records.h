// Reading back what a command wrote: the records of a current-layout archive
// from its bytes, for the tests and the fuzz targets alike. It reads the
// bytes on its own, without the archive code it is there to check, and
// reports nothing itself: each caller says what it expected.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tsup {

struct Record {
    std::string name;  // up to its first 0x00, at most 12 characters
    uint16_t size = 0;
    uint32_t offset = 0;
    uint8_t type = 0;
};

inline uint32_t get_le(const std::string& b, size_t at, int n) {
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(b[at + static_cast<size_t>(i)]);
    return v;
}

// The records of an archive that ends in its trailer (no fill bytes), in
// directory order. Nothing when the last bytes are not the trailer's mark or
// the directory it claims does not fit in the file; with data_inside, also
// when a record's block runs into the directory.
inline std::optional<std::vector<Record>> read_records(const std::string& archive, bool data_inside = false) {
    if (archive.size() < 6 || archive.compare(archive.size() - 4, 4, std::string{'\x01', '\x04', '1', '2'}) != 0) {
        return std::nullopt;
    }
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
