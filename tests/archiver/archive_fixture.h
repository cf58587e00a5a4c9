// Archives built from tables in the tests: members laid out from offset 0 in
// the order given, then the records (in the order given, or as listed in
// `records`), then the trailer and any fill bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "e2e.h"

namespace tsup {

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

inline std::string trailer(uint16_t count) { return le16(count) + bytes({0x01, 0x04}) + "12"; }

inline std::string make_archive(const std::vector<FixtureMember>& members, const std::string& fill = "") {
    std::string data;
    std::string dir;
    for (const auto& m : members) {
        dir += dir_record(m.name, static_cast<uint16_t>(m.data.size()), static_cast<uint32_t>(data.size()), m.type);
        data += m.data;
    }
    return data + dir + trailer(static_cast<uint16_t>(members.size())) + fill;
}

}  // namespace tsup
