// The file system by name: status, delete, rename, free space. Names are
// resolved as files.h describes.
#pragma once

#include <cstdint>

namespace plat {

struct FileStatus {
    bool exists = false;
    bool is_directory = false;
    uint64_t size_bytes = 0;
};

// Status of the entry named path. Returns false when it does not exist.
bool fs_status(const char* path, FileStatus* st);

// Deletes a file. Returns false when it could not be deleted.
bool fs_remove(const char* path);

// Renames a file within one directory. Callers delete an existing file of
// the new name first: DOS refuses to rename over one.
bool fs_rename(const char* from, const char* to);

// Gives the file named path a second name, backup, replacing any file of
// that name, and leaves it under path as well, so that a later rename over
// path never leaves a moment without a file there. False when the file
// system cannot give a file two names (the caller then renames instead) or
// the call failed.
bool fs_keep_as(const char* path, const char* backup);

// Free bytes on the file system that holds the directory dir ("" for the
// current directory). Returns false when it cannot be told.
bool fs_free_bytes(const char* dir, uint64_t* free_bytes);

}  // namespace plat
