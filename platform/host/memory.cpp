// Host backend of the memory blocks' heap (the C heap, under
// common/flat_blocks.cpp) and of the threads' own areas (pages mapped for
// each thread).
#include <sys/mman.h>

#include "platform/thread_area.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "../common/flat_heap.h"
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

// The pages of a thread's area: huge ones where the system gives them.
constexpr uint32_t HUGE_PAGE_BYTES = 2u << 20;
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
    // Whole huge pages where the system gives them: one fault then makes
    // the area (a tenth of the time of 256 small pages, and fewer address
    // cache misses as the codec reads it), the mapping is moved to a huge
    // page's boundary by trimming its ends.
    uint32_t bytes = (size_bytes + HUGE_PAGE_BYTES - 1) / HUGE_PAGE_BYTES * HUGE_PAGE_BYTES;
    void* p = mmap(nullptr, bytes + HUGE_PAGE_BYTES, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    auto start = reinterpret_cast<uintptr_t>(p);
    uintptr_t aligned = (start + HUGE_PAGE_BYTES - 1) & ~uintptr_t{HUGE_PAGE_BYTES - 1};
    if (aligned > start) munmap(p, aligned - start);
    munmap(reinterpret_cast<void*>(aligned + bytes), start + HUGE_PAGE_BYTES - aligned);
    auto* a = reinterpret_cast<uint8_t*>(aligned);
    madvise(a, bytes, MADV_HUGEPAGE);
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
