// Windows backend of the memory blocks (the process heap, with the DOS block
// limit) and of the threads' own areas (pages reserved for each thread).
#include "platform/memory.h"

#include "platform/thread_area.h"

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

uint8_t* thread_area(uint32_t size_bytes) {
    // Fresh pages read as zeros and cost nothing until they are touched, so
    // that a run which uses a part of the area pays only for that part.
    thread_local uint8_t* area = nullptr;
    thread_local uint32_t held = 0;
    if (area && held >= size_bytes) return area;
    if (area) VirtualFree(area, 0, MEM_RELEASE);
    area = static_cast<uint8_t*>(VirtualAlloc(nullptr, size_bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    held = area ? size_bytes : 0;
    return area;
}

}  // namespace plat
