// Host backend of the memory blocks (the C heap, with the DOS block limit)
// and of the threads' own areas (pages mapped for each thread).
#include "platform/memory.h"

#include <sys/mman.h>

#include "platform/thread_area.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "sys.h"

namespace plat {
namespace {

// Keeps the heap at its peak for the run. By default glibc hands the top of
// the heap back to the system whenever 128 KB of it is free, and takes it
// again at the next request: a brk call each way and fresh zeroed pages to
// fault in. A run that reads members ahead releases its blocks in another
// order than it obtained them, and then paid that for member after member.
// A run is short and its peak is a few megabytes. Set once, as the program
// starts, so that mem_get stays a plain malloc.
#if defined(__GLIBC__)
struct KeepHeap {
    KeepHeap() { mallopt(M_TRIM_THRESHOLD, 64 << 20); }
} g_keep_heap;
#endif

}  // namespace

bool mem_get(uint32_t size_bytes, Block* out) {
    *out = Block{};
    if (size_bytes > MAX_BLOCK_BYTES) return false;
    // At least one byte underneath, so that an empty block is not null.
    void* p = host::sys().malloc(size_bytes ? size_bytes : 1);
    if (!p) return false;
    out->bytes = FarBytes(static_cast<uint8_t*>(p));
    out->size = static_cast<uint16_t>(size_bytes);
    return true;
}

void mem_release(Block* block) {
    if (!block || block->bytes.null()) return;
    host::sys().free(block->bytes.host_ptr());
    *block = Block{};
}

uint8_t* thread_area(uint32_t size_bytes) {
    // Mapped with its pages in place: a page first read (as the shared zero
    // page) and then written costs a fault and, in a process of several
    // threads, a flush of every core's address cache, which made the first
    // members of a run on four cores slower than on one.
    thread_local uint8_t* area = nullptr;
    thread_local uint32_t held = 0;
    if (area && held >= size_bytes) return area;
    if (area) munmap(area, held);
    void* p = mmap(nullptr, size_bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    area = p == MAP_FAILED ? nullptr : static_cast<uint8_t*>(p);
    held = area ? size_bytes : 0;
    return area;
}

}  // namespace plat
