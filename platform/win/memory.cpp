// Windows backend of the memory blocks: the process heap, with the DOS block
// limit.
#include "platform/memory.h"

#include "win.h"

namespace plat {

bool mem_get(uint32_t size_bytes, Block* out) {
    *out = Block{};
    if (size_bytes > MAX_BLOCK_BYTES) return false;
    // At least one byte underneath, so that an empty block is not null.
    void* p = HeapAlloc(GetProcessHeap(), 0, size_bytes ? size_bytes : 1);
    if (!p) return false;
    out->bytes = FarBytes(static_cast<uint8_t*>(p));
    out->size = static_cast<uint16_t>(size_bytes);
    return true;
}

void mem_release(Block* block) {
    if (!block || block->bytes.null()) return;
    HeapFree(GetProcessHeap(), 0, block->bytes.host_ptr());
    *block = Block{};
}

}  // namespace plat
