// A reader of quilbox.h that frees itself, for the tests of the C calls.
#pragma once

#include "quilbox.h"

struct Reader {
    quilbox_reader* r = quilbox_reader_new();
    Reader() = default;
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
    ~Reader() { quilbox_reader_free(r); }
    operator quilbox_reader*() const { return r; }
};
