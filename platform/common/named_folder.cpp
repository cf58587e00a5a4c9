// The calls of tree.h and whole_file.h that hold a folder by its path
// (named_folder.h): every entry named by the folder's path and its own name,
// through the file layer's calls by name.
#include "named_folder.h"

#include <cstring>

#include "platform/filesys.h"
#include "platform/interrupt.h"
#include "platform/tree.h"
#include "platform/whole_file.h"
#include "temp_names.h"

namespace plat {
namespace {

// True for the names of the current folder, which is always there (and
// which a DOS root folder has no entry for that its status could be read from).
bool is_current(const char* path, size_t n) { return n == 0 || (n == 1 && path[0] == '.'); }

// A record of the folder path (of length n), checked to be a folder and no
// link.
Folder* folder_at(const char* path, size_t n, FileError* err) {
    FileStatus st;
    *err = is_current(path, n)                                  ? FileError::none
           : common::is_link_entry(path)                        ? FileError::is_link
           : !fs_status(path, &st)                              ? FileError::not_found
           : !st.is_directory                                   ? FileError::exists
           : n + 1 + common::TEMP_NAME_BYTES > NAMED_PATH_BYTES ? FileError::not_found
                                                                : FileError::none;
    if (*err != FileError::none) return nullptr;
    Folder* f = common::new_named_folder();
    if (!f) {
        *err = FileError::io;
        return nullptr;
    }
    std::memcpy(f->path, path, n);
    // Names in the current folder need no path.
    f->length = is_current(path, n) ? 0 : static_cast<uint16_t>(n);
    if (f->length > 0 && f->path[n - 1] != '/' && f->path[n - 1] != '\\') f->path[f->length++] = '/';
    f->path[f->length] = '\0';
    return f;
}

// Makes the folder path when make is set and it is missing, then takes its record.
Folder* open_named(const char* path, bool make, FileError* err) {
    size_t n = std::strlen(path);
    if (n + 1 >= NAMED_PATH_BYTES) {
        *err = FileError::not_found;
        return nullptr;
    }
    if (make && !is_current(path, n) && !fs_entry_exists(path) && !fs_make_directory(path)) {
        *err = FileError::access;
        return nullptr;
    }
    return folder_at(path, n, err);
}

}  // namespace

bool common::join_in(const Folder* folder, const char* name, char* out) {
    size_t n = std::strlen(name);
    if (folder->length + n + 1 > NAMED_PATH_BYTES) return false;
    std::memcpy(out, folder->path, folder->length);
    std::memcpy(out + folder->length, name, n + 1);
    return true;
}

Folder* folder_open(const char* path, bool make, FileError* err) { return open_named(path, make, err); }

Folder* folder_open_sub(Folder* parent, const char* name, bool make, FileError* err) {
    char path[NAMED_PATH_BYTES];
    if (!common::join_in(parent, name, path)) {
        *err = FileError::not_found;
        return nullptr;
    }
    return open_named(path, make, err);
}

void folder_close(Folder* folder) {
    if (folder) common::free_named_folder(folder);
}

bool folder_dos_name(Folder*, const char* name, char* out, uint16_t cap) {
    size_t n = std::strlen(name);
    if (n >= cap) return false;
    std::memcpy(out, name, n + 1);
    return true;
}

bool folder_entry_kind(Folder* folder, const char* name, EntryKind* kind) {
    char path[NAMED_PATH_BYTES];
    FileStatus st;
    if (!common::join_in(folder, name, path)) return false;
    if (common::is_link_entry(path)) {
        *kind = EntryKind::link;
        return true;
    }
    if (!fs_status(path, &st)) return false;
    *kind = st.is_directory ? EntryKind::directory : st.is_other ? EntryKind::other : EntryKind::file;
    return true;
}

bool folder_rename(Folder* folder, const char* from, const char* to, FileError* err) {
    char f[NAMED_PATH_BYTES];
    char t[NAMED_PATH_BYTES];
    bool renamed = common::join_in(folder, from, f) && common::join_in(folder, to, t) && fs_replace(f, t);
    *err = renamed ? FileError::none : FileError::io;
    return renamed;
}

bool folder_remove(Folder* folder, const char* name) {
    char path[NAMED_PATH_BYTES];
    return common::join_in(folder, name, path) && (fs_remove(path) || common::remove_empty_folder(path));
}

bool whole_file_begin_in(Folder* folder, const char* name, bool replace, WholeFile* w, FileError* err) {
    *w = WholeFile{};
    char path[NAMED_PATH_BYTES];
    FileStatus st;
    if (!common::join_in(folder, name, path)) {
        *err = FileError::not_found;
        return false;
    }
    *err = !fs_status(path, &st)             ? FileError::none
           : !replace                        ? FileError::exists
           : st.is_directory || st.read_only ? FileError::access
                                             : FileError::none;
    if (*err != FileError::none) return false;
    // The folder's record leaves room for a temporary name (folder_at).
    std::memcpy(path, folder->path, folder->length);
    w->file = common::open_temp(path, folder->length, err);
    if (!w->file) return false;
    std::memcpy(w->temp_name, path + folder->length, common::TEMP_NAME_BYTES);
    w->folder = folder;
    w->replace = replace;
    return true;
}

bool whole_file_commit_in(WholeFile* w, const char* name, FileError* err) {
    *err = file_flush(w->file) ? FileError::none : file_error(w->file);
    if (!file_close(w->file) && *err == FileError::none) *err = FileError::io;
    w->file = nullptr;
    char temp[NAMED_PATH_BYTES];
    char target[NAMED_PATH_BYTES];
    common::join_in(w->folder, w->temp_name, temp);
    if (*err == FileError::none && !common::join_in(w->folder, name, target)) *err = FileError::not_found;
    if (*err == FileError::none) {
        // Without replace, a rename that finds the name taken fails: DOS and
        // Windows never rename over a file unless asked.
        if (w->replace ? fs_replace(temp, target) : fs_rename(temp, target)) {
            interrupt_untrack(temp);
            return true;
        }
        *err = !w->replace && fs_entry_exists(target) ? FileError::exists : FileError::io;
    }
    fs_remove(temp);
    return false;
}

}  // namespace plat
