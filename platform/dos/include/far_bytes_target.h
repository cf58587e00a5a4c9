// DOS form of the view over a memory block: a segment and an offset into it.
// Each block is a segment of its own (INT 21h AH=48h); its bytes are reached
// with FS loaded for one access, or with DS/ES swapped around a string move,
// so that the program's own DS never changes under the compiler.
#pragma once

#include <cstdint>

namespace plat {

namespace dosfar {

inline uint8_t get8(uint16_t seg, uint16_t off) {
    uint8_t v;
    asm volatile("movw %w1, %%fs\n\tmovb %%fs:(%k2), %0" : "=q"(v) : "r"(seg), "r"(uint32_t{off}) : "memory");
    return v;
}

inline void set8(uint16_t seg, uint16_t off, uint8_t v) {
    asm volatile("movw %w0, %%fs\n\tmovb %b2, %%fs:(%k1)" : : "r"(seg), "r"(uint32_t{off}), "q"(v) : "memory");
}

inline uint16_t get16(uint16_t seg, uint16_t off) {
    uint16_t v;
    asm volatile("movw %w1, %%fs\n\tmovw %%fs:(%k2), %w0" : "=r"(v) : "r"(seg), "r"(uint32_t{off}) : "memory");
    return v;
}

inline void set16(uint16_t seg, uint16_t off, uint16_t v) {
    asm volatile("movw %w0, %%fs\n\tmovw %w2, %%fs:(%k1)" : : "r"(seg), "r"(uint32_t{off}), "r"(v) : "memory");
}

// Near (DS) bytes to seg:off.
inline void copy_in(uint16_t seg, uint16_t off, const void* src, uint16_t n) {
    uint32_t di = off, si = reinterpret_cast<uint32_t>(src), cx = n;
    asm volatile("pushw %%es\n\tmovw %w3, %%es\n\tcld\n\trep movsb\n\tpopw %%es"
                 : "+D"(di), "+S"(si), "+c"(cx)
                 : "r"(seg)
                 : "memory");
}

// seg:off to near (DS) bytes.
inline void copy_out(uint16_t seg, uint16_t off, void* dst, uint16_t n) {
    uint32_t di = reinterpret_cast<uint32_t>(dst), si = off, cx = n;
    asm volatile("pushw %%ds\n\tmovw %w3, %%ds\n\tcld\n\trep movsb\n\tpopw %%ds"
                 : "+D"(di), "+S"(si), "+c"(cx)
                 : "r"(seg)
                 : "memory");
}

inline void fill(uint16_t seg, uint16_t off, uint8_t v, uint16_t n) {
    uint32_t di = off, cx = n;
    asm volatile("pushw %%es\n\tmovw %w3, %%es\n\tcld\n\trep stosb\n\tpopw %%es"
                 : "+D"(di), "+c"(cx)
                 : "a"(v), "r"(seg)
                 : "memory");
}

// Far to far; the ranges may overlap (a backward move when the destination
// lies above an overlapping source).
inline void move(uint16_t dseg, uint16_t doff, uint16_t sseg, uint16_t soff, uint16_t n) {
    if (n == 0) return;
    uint32_t dlin = (uint32_t{dseg} << 4) + doff;
    uint32_t slin = (uint32_t{sseg} << 4) + soff;
    uint32_t di = doff, si = soff, cx = n;
    if (dlin > slin && dlin < slin + n) {
        di += n - 1u;
        si += n - 1u;
        asm volatile(
            "pushw %%ds\n\tpushw %%es\n\tmovw %w3, %%es\n\tmovw %w4, %%ds\n\tstd\n\trep movsb\n\tcld\n\t"
            "popw %%es\n\tpopw %%ds"
            : "+D"(di), "+S"(si), "+c"(cx)
            : "a"(dseg), "d"(sseg)
            : "memory");
    } else {
        asm volatile(
            "pushw %%ds\n\tpushw %%es\n\tmovw %w3, %%es\n\tmovw %w4, %%ds\n\tcld\n\trep movsb\n\t"
            "popw %%es\n\tpopw %%ds"
            : "+D"(di), "+S"(si), "+c"(cx)
            : "a"(dseg), "d"(sseg)
            : "memory");
    }
}

}  // namespace dosfar

class FarBytes {
public:
    FarBytes() = default;
    FarBytes(uint16_t segment, uint16_t base) : seg_(segment), base_(base) {}

    bool null() const { return seg_ == 0; }

    uint8_t get(uint16_t at) const { return dosfar::get8(seg_, static_cast<uint16_t>(base_ + at)); }
    void set(uint16_t at, uint8_t v) { dosfar::set8(seg_, static_cast<uint16_t>(base_ + at), v); }

    // Little-endian 16-bit word at a byte offset (the CPU's own order).
    uint16_t get16(uint16_t at) const { return dosfar::get16(seg_, static_cast<uint16_t>(base_ + at)); }
    void set16(uint16_t at, uint16_t v) { dosfar::set16(seg_, static_cast<uint16_t>(base_ + at), v); }

    // A view that starts at_bytes further into the same block.
    FarBytes offset(uint16_t at_bytes) const { return FarBytes(seg_, static_cast<uint16_t>(base_ + at_bytes)); }

    void copy_in(uint16_t at, const void* src, uint16_t n) {
        dosfar::copy_in(seg_, static_cast<uint16_t>(base_ + at), src, n);
    }
    void copy_out(uint16_t at, void* dst, uint16_t n) const {
        dosfar::copy_out(seg_, static_cast<uint16_t>(base_ + at), dst, n);
    }
    void fill(uint16_t at, uint8_t v, uint16_t n) { dosfar::fill(seg_, static_cast<uint16_t>(base_ + at), v, n); }

    // Copies n bytes between two blocks (or within one; the ranges may overlap).
    static void copy(FarBytes dst, uint16_t dst_at, FarBytes src, uint16_t src_at, uint16_t n) {
        dosfar::move(dst.seg_, static_cast<uint16_t>(dst.base_ + dst_at), src.seg_,
                     static_cast<uint16_t>(src.base_ + src_at), n);
    }

    bool operator==(const FarBytes& o) const { return seg_ == o.seg_ && base_ == o.base_; }

    // The segment and offset underneath, for the DOS backend's own calls.
    uint16_t segment() const { return seg_; }
    uint16_t base() const { return base_; }

private:
    uint16_t seg_ = 0;
    uint16_t base_ = 0;
};

}  // namespace plat
