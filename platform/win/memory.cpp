// Windows backend of the memory blocks' heap (the process heap, under
// flat/flat_blocks.cpp) and of the threads' own areas (pages reserved for
// each thread).
#include "platform/thread_area.h"

#include "../flat/flat_heap.h"
#include "win.h"

namespace plat {

namespace common {

void* heap_get(uint32_t size_bytes) { return HeapAlloc(GetProcessHeap(), 0, size_bytes); }

void heap_free(void* p) { HeapFree(GetProcessHeap(), 0, p); }

}  // namespace common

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
