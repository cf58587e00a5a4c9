// Reads an archive's bytes back in a test: its records in directory order
// and each member's bytes, expanded with the codec when stored compressed,
// so that a test can check what a command stored without the extract
// command.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "codec/lz.h"

namespace tcmd {

struct Unpacked {
    std::string name;
    uint16_t size = 0;
    uint32_t offset = 0;
    uint8_t type = 0;
    std::string data;  // the member's bytes as the file had them
    bool expanded = true;  // false when the block could not be expanded
};

inline uint32_t le(const std::string& b, size_t at, int n) {
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(b[at + static_cast<size_t>(i)]);
    return v;
}

// The members of a current-layout archive with no fill bytes.
inline std::vector<Unpacked> unpack(const std::string& archive) {
    std::vector<Unpacked> out;
    if (archive.size() < 6) {
        ADD_FAILURE() << "no trailer";
        return out;
    }
    uint16_t count = static_cast<uint16_t>(le(archive, archive.size() - 6, 2));
    size_t first = archive.size() - 6 - 19u * count;
    for (uint16_t i = 0; i < count; ++i) {
        size_t at = first + 19u * i;
        Unpacked u;
        u.name = std::string(archive.data() + at, 12).c_str();
        u.size = static_cast<uint16_t>(le(archive, at + 12, 2));
        u.offset = le(archive, at + 14, 4);
        u.type = static_cast<uint8_t>(archive[at + 18]);
        std::string block = archive.substr(u.offset, u.size);
        if (u.type == 0) {
            u.data = block;
        } else {
            size_t allowance = u.type == 255 ? 8u * u.size : 256u * u.type;
            std::string dest(allowance < 65535u ? allowance : 65535u, '\0');
            int32_t n = lz_decompress(plat::FarBytes(reinterpret_cast<uint8_t*>(block.data())), u.size,
                                      plat::FarBytes(reinterpret_cast<uint8_t*>(dest.data())),
                                      static_cast<uint16_t>(dest.size()), u.type == 255 ? 32 : 16);
            u.expanded = n >= 0;
            if (n >= 0) u.data = dest.substr(0, static_cast<size_t>(n));
        }
        out.push_back(u);
    }
    return out;
}

}  // namespace tcmd
