// The host's open file and its raw calls under the shared buffer, for the
// calls of files.h that the buffer makes (flat/buffered_calls.cpp) and for
// the open and the descriptor calls (files.cpp), which define the raw calls.
#pragma once

#include <cstdint>

#include "../flat/flat_file.h"

namespace plat {

// A descriptor under the shared buffer; its key is its device and inode.
struct File : common::FlatFile<int> {
    bool durable = false;      // opened with open_durable
    uint64_t written_out = 0;  // the bytes before this one were handed to the disk
    int made_mode = -1;        // the permission bits of a file made new under it (file_over), -1 when not known
};

struct HostCalls {
    static int32_t read_at(File* f, uint64_t pos, unsigned char* p, uint32_t n);
    static bool write_at(File* f, uint64_t pos, const unsigned char* p, uint32_t n);
    static bool system_length(File* f, uint64_t* out);
    static bool version(File* f, uint64_t* length, common::Version* times);
    static bool close(File* f);
    static bool set_length(File* f, uint32_t length);
    static bool sync(File* f);
    static bool rename_open(const char* from, const char* to);
};

using BufferedIo = common::FlatIo<File, HostCalls>;

}  // namespace plat
