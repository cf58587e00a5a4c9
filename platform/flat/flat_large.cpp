// The large blocks of the backends whose memory is flat (the host,
// Windows), over the same heap as the blocks of memory.h: a failed request
// is a result, and the tests' failing heap reaches these too.
#include <cstring>

#include "flat_heap.h"
#include "platform/large_memory.h"

namespace plat {

bool large_reserve(LargeBlock* b, size_t capacity_bytes) {
    if (capacity_bytes <= b->capacity) return true;
    if (capacity_bytes > UINT32_MAX) return false;
    auto* p = static_cast<uint8_t*>(common::heap_get(static_cast<uint32_t>(capacity_bytes)));
    if (!p) return false;
    if (b->size) std::memcpy(p, b->bytes, b->size);
    if (b->bytes) common::heap_free(b->bytes);
    b->bytes = p;
    b->capacity = capacity_bytes;
    return true;
}

bool large_resize(LargeBlock* b, size_t size_bytes) {
    if (size_bytes > b->capacity) {
        // Doubled, so that a table grown one record at a time is copied a
        // bounded number of times over.
        size_t want = b->capacity * 2 > size_bytes ? b->capacity * 2 : size_bytes;
        if (!large_reserve(b, want) && !large_reserve(b, size_bytes)) return false;
    }
    if (size_bytes > b->size) std::memset(b->bytes + b->size, 0, size_bytes - b->size);
    b->size = size_bytes;
    return true;
}

bool large_append(LargeBlock* b, const void* src, size_t n) {
    size_t at = b->size;
    if (n > SIZE_MAX - at) return false;
    if (at + n > b->capacity) {
        size_t want = b->capacity * 2 > at + n ? b->capacity * 2 : at + n;
        if (!large_reserve(b, want) && !large_reserve(b, at + n)) return false;
    }
    if (n) std::memcpy(b->bytes + at, src, n);
    b->size = at + n;
    return true;
}

void large_release(LargeBlock* b) {
    if (b->bytes) common::heap_free(b->bytes);
    *b = LargeBlock{};
}

}  // namespace plat
