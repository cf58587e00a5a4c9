// A memory image for the launcher's tests: bytes from linear address 0, the
// vector table first, written to a file that the test build of the vector
// table reads (PLAT_SIM_MEMORY) in place of the machine's memory.
#pragma once

#include <cstdint>
#include <string>

#include "e2e.h"

namespace ltest {

class MemoryImage {
public:
    // Entry `number` of the vector table: offset word, then segment word.
    void set_vector(uint8_t number, uint16_t segment, uint16_t offset) {
        poke(number * 4u, tsup::bytes({offset & 0xFF, offset >> 8, segment & 0xFF, segment >> 8}));
    }

    // Bytes at segment:offset, the offset wrapping within the segment.
    void put(uint16_t segment, uint16_t offset, const std::string& bytes) {
        for (size_t i = 0; i < bytes.size(); ++i) {
            uint16_t at = static_cast<uint16_t>(offset + i);
            poke(segment * 16u + at, bytes.substr(i, 1));
        }
    }

    // The image ends here, wherever the last byte put lies.
    void save(const tsup::fs::path& file) const { tsup::write_file(file, bytes_); }

private:
    void poke(uint32_t linear, const std::string& b) {
        if (bytes_.size() < linear + b.size()) bytes_.resize(linear + b.size(), '\0');
        bytes_.replace(linear, b.size(), b);
    }

    std::string bytes_;
};

}  // namespace ltest
