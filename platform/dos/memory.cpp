// DOS backend of the memory blocks: one DOS memory block (INT 21h AH=48h)
// per block, so that every block starts at offset 0 of a segment of its own.
#include "platform/memory.h"

#include "dos.h"

namespace plat {

bool mem_get(uint32_t size_bytes, Block* out) {
    *out = Block{};
    if (size_bytes > MAX_BLOCK_BYTES) return false;
    // At least one paragraph, so that an empty block is not null.
    uint16_t paragraphs = static_cast<uint16_t>((size_bytes + 15u) >> 4);
    if (paragraphs == 0) paragraphs = 1;
    dos::Regs r = dos::regs(0x4800);
    r.bx = paragraphs;
    if (!dos::call(r)) return false;
    out->bytes = FarBytes(r.ax, 0);
    out->size = static_cast<uint16_t>(size_bytes);
    return true;
}

void mem_release(Block* block) {
    if (!block || block->bytes.null()) return;
    dos::Regs r = dos::regs(0x4900);
    r.es = block->bytes.segment();
    dos::call(r);
    *block = Block{};
}

}  // namespace plat
