// A file written whole: made under a temporary name beside its target and
// put in the target's place by one rename only once every byte of it is
// written. The target therefore holds either what it held before or the
// complete new file, whenever the run is cut short; a link at the target is
// replaced, never followed, and no existing file is ever opened for writing.
//
//   WholeFile w;
//   if (!whole_file_begin(target, &w, &err)) ...;   // nothing made
//   file_write(w.file, ...);                        // as often as needed
//   if (!whole_file_commit(&w, target, &err)) ...;  // target as it was
//
// Against a power failure as well, call file_sync(w.file) before the commit.
//
// Inside a folder held open (tree.h), whole_file_begin_in and
// whole_file_commit_in do the same relative to the folder. Where the file
// system offers an unnamed file (the host's O_TMPFILE) the file is written
// there and linked in under its name by the commit, so that no temporary
// name is ever seen and a run killed at any moment leaves nothing; elsewhere
// (a file system that refuses it, asked once per folder and not again in the
// folders below it on that file system, and every other target) a
// temporary name serves as above.
#pragma once

#include <cstdint>

#include "platform/files.h"

namespace plat {

// Room for a target's directory (a DOS path holds at most 128 bytes) and a
// temporary name.
inline constexpr uint16_t WHOLE_FILE_NAME_BYTES = 144;

struct Folder;

struct WholeFile {
    File* file = nullptr;                        // open for writing between begin and commit or abandon
    char temp_name[WHOLE_FILE_NAME_BYTES] = {};  // in the target's directory; "" for an unnamed file
    Folder* folder = nullptr;                    // the folder of whole_file_begin_in, else null
    bool replace = false;                        // whole_file_begin_in: an entry of the name may be replaced
};

// True when name (a file name, no directory) has the form of a whole-file
// temporary name, which a run of the programs may be writing now.
bool is_whole_file_temp(const char* name);

// Creates the temporary file in target's directory under a name that no
// entry has. Refuses a target that is a directory or a read-only file, or a
// link to one (FileError::access): such a file is never replaced. False, with *err set
// and nothing made, on any failure.
bool whole_file_begin(const char* target, WholeFile* w, FileError* err);

// Writes out and closes the file and renames it over target. False when a
// write, the close or the rename failed (the disk full: FileError::no_space);
// the temporary file is then removed and target is as it was. w holds no
// file afterwards in either case.
bool whole_file_commit(WholeFile* w, const char* target, FileError* err);

// Begins a file to be named name (a single part) in folder. With replace,
// the commit puts it in place of a file or link of that name (a link is
// replaced, never followed), and a name that is a folder or a read-only
// file, or a link to one, is refused (FileError::access): by begin when it
// is one already, else by the commit, which then leaves it as it is;
// without replace, a name that is taken when the file is committed is
// FileError::exists and nothing there is touched. False, with *err set and
// nothing made, on any failure. folder must stay open until the commit or
// abandon.
bool whole_file_begin_in(Folder* folder, const char* name, bool replace, WholeFile* w, FileError* err);

// Writes out and closes the file and gives it the name name in its folder
// (the name begin was given). False when a write, the close or the naming
// failed (FileError::no_space for a full disk, FileError::exists for a name
// taken without replace); nothing of the file is then left and the name is
// as it was. w holds no file afterwards in either case.
bool whole_file_commit_in(WholeFile* w, const char* name, FileError* err);

// Closes and removes the temporary (or unnamed) file; the target is
// untouched. For whole_file_begin and whole_file_begin_in alike.
void whole_file_abandon(WholeFile* w);

}  // namespace plat
