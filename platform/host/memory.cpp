// Host backend of the memory blocks' heap (the C heap, under
// flat/flat_blocks.cpp) and of the threads' own areas (pages mapped for
// each thread).
#include <sys/mman.h>

#include "platform/thread_area.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "../flat/flat_heap.h"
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

constexpr uint32_t SMALL_PAGE_BYTES = 4096;

}  // namespace

namespace common {

void* heap_get(uint32_t size_bytes) { return host::sys().malloc(size_bytes); }

void heap_free(void* p) { host::sys().free(p); }

}  // namespace common

uint8_t* thread_area(uint32_t size_bytes) {
    thread_local uint8_t* area = nullptr;
    thread_local uint32_t held = 0;
    if (area && held >= size_bytes) return area;
    if (area) munmap(area, held);
    area = nullptr;
    held = 0;
    // Small pages, and only as many as asked for: a huge page is 2 MB to
    // clear for a 144 KB table, and where the system must first gather one
    // (its defragmenting under memory pressure) the thread waited milliseconds
    // for it, every worker of every run. The 36 pages of the codec's table
    // stay within the address cache.
    uint32_t bytes = (size_bytes + SMALL_PAGE_BYTES - 1) / SMALL_PAGE_BYTES * SMALL_PAGE_BYTES;
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    auto* a = static_cast<uint8_t*>(p);
    madvise(a, bytes, MADV_NOHUGEPAGE);
    // Its pages put in place now: a page first read (as the shared zero
    // page) and then written costs a fault and, in a process of several
    // threads, a flush of every core's address cache, which made the first
    // members of a run on four cores slower than on one.
    if (madvise(a, bytes, MADV_POPULATE_WRITE) != 0) {
        for (uint32_t i = 0; i < bytes; i += SMALL_PAGE_BYTES) a[i] = 0;
    }
    area = a;
    held = bytes;
    return area;
}

}  // namespace plat
