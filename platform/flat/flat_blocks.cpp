// The memory blocks of the backends whose memory is flat (the host,
// Windows): each block a piece of the backend's heap, under the DOS limit
// of a block.
#include "flat_heap.h"
#include "platform/memory.h"

namespace plat {

bool mem_get(uint32_t size_bytes, Block* out) {
    *out = Block{};
    if (size_bytes > MAX_BLOCK_BYTES) return false;
    // At least one byte underneath, so that an empty block is not null.
    void* p = common::heap_get(size_bytes ? size_bytes : 1);
    if (!p) return false;
    out->bytes = FarBytes(static_cast<uint8_t*>(p));
    out->size = static_cast<uint16_t>(size_bytes);
    return true;
}

void mem_release(Block* block) {
    if (!block || block->bytes.null()) return;
    common::heap_free(block->bytes.host_ptr());
    *block = Block{};
}

}  // namespace plat
