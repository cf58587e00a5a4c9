// What the library's handles share: the message and errno of the last
// failed call, made in the form every call of quilbox.h reports, and the
// handles' own memory, taken from the platform's large blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#include "platform/files.h"
#include "platform/large_memory.h"
#include "quilbox.h"
#include "tree.h"

namespace qbc {

// The last failure of a handle: its message and errno.
struct Failure {
    char message[qbt::SHOWN_PATH_CHARS + 256] = {};
    int error_number = 0;
};

// Clears the failure, for a call that succeeds; returns QUILBOX_OK.
int succeed(Failure* f);

// Records status with the message "what: why" (what made safe to print;
// null or empty: "why" alone) and returns status. errno is set for
// QUILBOX_SYSTEM and QUILBOX_NOT_FOUND from err.
int fail(Failure* f, int status, const char* what, const char* why, plat::FileError err = plat::FileError::none);

// The errno that stands for a file error (EIO for any the system gave no
// closer word for).
int errno_of(plat::FileError err);

// The status a failed open or read of a file reports: NOT_FOUND for a name
// that leads nowhere, NO_MEMORY, NOT_ARCHIVE for what is not a regular
// file, SYSTEM for the rest.
int status_of(plat::FileError err);

// The text the system's errors are told by: "no such file", "access
// refused" and so on.
const char* file_error_text(plat::FileError err);

// A T made in a large block of its own, and released with it.
template <typename T>
T* make_handle() {
    plat::LargeBlock b;
    if (!plat::large_resize(&b, sizeof(T))) return nullptr;
    T* h = new (b.bytes) T{};
    h->own = b;
    return h;
}

template <typename T>
void free_handle(T* h) {
    plat::LargeBlock b = h->own;
    h->~T();
    plat::large_release(&b);
}

}  // namespace qbc
