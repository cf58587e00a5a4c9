// The Windows open file and its raw calls under the shared buffer, for the
// calls of files.h that the buffer makes (flat/buffered_calls.cpp) and for
// the open (files.cpp), which defines the raw calls.
#pragma once

#include <cstdint>

#include "../flat/flat_file.h"
#include "win.h"

namespace plat {

// A file handle under the shared buffer; its key is its volume and index.
struct File : common::FlatFile<HANDLE> {};

struct WinCalls {
    static int32_t read_at(File* f, uint64_t pos, unsigned char* p, uint32_t n);
    static bool write_at(File* f, uint64_t pos, const unsigned char* p, uint32_t n);
    static bool system_length(File* f, uint64_t* out);
    static bool version(File* f, uint64_t* length, common::Version* times);
    static bool close(File* f);
    static bool set_length(File* f, uint32_t length);
    static bool sync(File* f);
    static bool rename_open(const char* from, const char* to);
};

using BufferedIo = common::FlatIo<File, WinCalls>;

}  // namespace plat
