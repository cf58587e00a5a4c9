// Host form of the view over a memory block: a plain pointer, so that the
// accessors compile to ordinary loads and stores.
#pragma once

#include <cstdint>
#include <cstring>

namespace plat {

class FarBytes {
public:
    FarBytes() = default;
    explicit FarBytes(uint8_t* p) : p_(p) {}

    bool null() const { return p_ == nullptr; }

    uint8_t get(uint16_t at) const { return p_[at]; }
    void set(uint16_t at, uint8_t v) { p_[at] = v; }

    // Little-endian 16-bit word at a byte offset.
    uint16_t get16(uint16_t at) const { return static_cast<uint16_t>(p_[at] | (p_[at + 1] << 8)); }
    void set16(uint16_t at, uint16_t v) {
        p_[at] = static_cast<uint8_t>(v);
        p_[at + 1] = static_cast<uint8_t>(v >> 8);
    }

    // A view that starts at_bytes further into the same block.
    FarBytes offset(uint16_t at_bytes) const { return FarBytes(p_ + at_bytes); }

    void copy_in(uint16_t at, const void* src, uint16_t n) { std::memcpy(p_ + at, src, n); }
    void copy_out(uint16_t at, void* dst, uint16_t n) const { std::memcpy(dst, p_ + at, n); }
    void fill(uint16_t at, uint8_t v, uint16_t n) { std::memset(p_ + at, v, n); }

    // Copies n bytes between two blocks (or within one; the ranges may overlap).
    static void copy(FarBytes dst, uint16_t dst_at, FarBytes src, uint16_t src_at, uint16_t n) {
        std::memmove(dst.p_ + dst_at, src.p_ + src_at, n);
    }

    bool operator==(const FarBytes& o) const { return p_ == o.p_; }

    // The host pointer underneath. Only host-side code (platform/host, tests,
    // benchmarks and host-only codec paths) may use it.
    uint8_t* host_ptr() const { return p_; }

private:
    uint8_t* p_ = nullptr;
};

}  // namespace plat
