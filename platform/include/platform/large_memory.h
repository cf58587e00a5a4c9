// Large blocks for the host and Windows, whose memory is flat: tables that
// outgrow the 65,520 bytes of a block (memory.h), such as a tree index of
// many thousand paths. Reached through a plain pointer. The DOS build has
// none, and code that uses them is built for the host and Windows only.
#pragma once

#include <cstddef>
#include <cstdint>

namespace plat {

struct LargeBlock {
    uint8_t* bytes = nullptr;  // null when nothing is held
    size_t size = 0;           // bytes in use, from bytes[0]
    size_t capacity = 0;       // bytes held
};

// Makes room for at least capacity_bytes in *b, keeping its size bytes;
// the bytes past size are left as they come. False, with *b as it was, when
// memory has run out.
bool large_reserve(LargeBlock* b, size_t capacity_bytes);

// Sets the size of *b, growing its room (at least doubling it) when needed;
// bytes between the old and the new size are zeros. False, with *b as it
// was, when memory has run out.
bool large_resize(LargeBlock* b, size_t size_bytes);

// Appends n bytes from src (which must not lie inside *b). False, with *b
// as it was, when memory has run out.
bool large_append(LargeBlock* b, const void* src, size_t n);

// Releases the memory and makes *b empty. An empty block is left alone.
void large_release(LargeBlock* b);

}  // namespace plat
