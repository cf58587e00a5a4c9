// The file system by name: status, delete, rename, free space. Names are
// resolved as files.h describes.
#pragma once

#include <cstdint>

namespace plat {

struct FileStatus {
    bool exists = false;
    bool is_directory = false;
    bool read_only = false;  // the file may not be written (on the host: no write permission at all)
    uint64_t size_bytes = 0;
};

// Status of the entry named path. Returns false when it does not exist.
bool fs_status(const char* path, FileStatus* st);

// Deletes a file. Returns false when it could not be deleted.
bool fs_remove(const char* path);

// Renames a file within one directory. Callers delete an existing file of
// the new name first: DOS refuses to rename over one.
bool fs_rename(const char* from, const char* to);

// Renames from to to within one directory, replacing a file of that name: in
// one step where the system can (host), else by deleting it first (DOS), so
// that for a moment neither name holds it. False when the rename (or the
// delete) failed.
bool fs_replace(const char* from, const char* to);

// True when both names exist and lead to the same file, however each is
// spelt (case, separators, a relative or absolute path, a second name).
bool fs_same_file(const char* a, const char* b);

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
