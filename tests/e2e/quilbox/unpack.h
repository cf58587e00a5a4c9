// Reads an archive's bytes back in a test: its records in directory order
// and each member's bytes, expanded with the codec when stored compressed,
// so that a test can check what a command stored without the extract
// command.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "archive_fixture.h"
#include "codec/lz.h"

namespace tsup {

struct Unpacked : Record {
    std::string data;      // the member's bytes as the file had them
    bool expanded = true;  // false when the block could not be expanded
};

// The members of a current-layout archive with no fill bytes.
inline std::vector<Unpacked> unpack(const std::string& archive) {
    std::vector<Unpacked> out;
    std::optional<std::vector<Record>> records = read_records(archive);
    if (!records) {
        ADD_FAILURE() << "no trailer";
        return out;
    }
    for (const Record& r : *records) {
        Unpacked u;
        static_cast<Record&>(u) = r;
        std::string block = block_of(archive, r);
        if (u.type == 0) {
            u.data = block;
        } else {
            size_t allowance = u.type == 255 ? 8u * u.size : 256u * u.type;
            std::string dest(allowance < 65535u ? allowance : 65535u, '\0');
            int32_t n = lz_decompress(plat::FarBytes(reinterpret_cast<uint8_t*>(block.data())), u.size,
                                      plat::FarBytes(reinterpret_cast<uint8_t*>(dest.data())),
                                      static_cast<uint16_t>(dest.size()), u.type == 255 ? 12 : 11);
            u.expanded = n >= 0;
            if (n >= 0) u.data = dest.substr(0, static_cast<size_t>(n));
        }
        out.push_back(u);
    }
    return out;
}

}  // namespace tsup
