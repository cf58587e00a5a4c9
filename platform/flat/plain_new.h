// Objects of the platform layer in memory from malloc, so that one that
// cannot be had is a null result. new (std::nothrow) is no such thing where
// the heap is short from the start (a tight ulimit -v): the C++ runtime
// makes it by throwing and catching, and with no memory for the exception
// it ends the program instead.
#pragma once

#include <cstdlib>
#include <new>
#include <utility>

namespace plat::common {

// A T made from args, or null when its memory cannot be had.
template <typename T, typename... Args>
T* make_plain(Args&&... args) {
    void* p = std::malloc(sizeof(T));
    return p ? new (p) T{std::forward<Args>(args)...} : nullptr;
}

// Ends and frees an object of make_plain; null is accepted.
template <typename T>
void free_plain(T* p) {
    if (!p) return;
    p->~T();
    std::free(p);
}

}  // namespace plat::common
