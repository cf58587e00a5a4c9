// Trees of files: a file opened from the folder a walk (filesys.h's DirScan)
// found it in, and a folder held open, inside which a tree is made. Once a
// run has opened a folder no path is rebuilt from names: every entry is
// reached from the folder that holds it, and never through a symbolic link,
// so that a folder swapped for a link while the run goes on leads nowhere.
//
// Names given here are single parts (no separator), taken byte for byte as
// the caller gives them: no case is resolved (folder_dos_name does that for
// a program that wants it). On the host a Folder is an open descriptor; on
// Windows it holds its path, and names are UTF-8 made UTF-16. DOS has only
// what quilbox's extract needs: folder_open, folder_close, folder_dos_name,
// folder_remove and the whole-file calls of whole_file.h.
//
// The calls that make, rename, remove or stamp an entry are the main
// thread's: a stop's clean-up (interrupt.h) and the name resolver keep
// tables of what the run made. fs_open_scanned may run on a worker, which
// only opens and reads.
#pragma once

#include <cstdint>

#include "platform/files.h"
#include "platform/filesys.h"

namespace plat {

// The walk's own side.

// The target of the symbolic link the scan gave as the entry name, read
// relative to the scan, as the bytes the link holds, terminated, into out
// (capacity cap). none when the entry is no longer a link or cannot be
// read; too_long when its target does not fit. On Windows, whose scans give
// links only for the caller to leave out, always not_kept.
LinkTarget fs_scan_link(DirScan* scan, const char* name, char* out, uint16_t cap);

// The entry name (a single part) of the scan's folder, looked at itself (a
// link is a link), as fs_next_entry would give it: for a path given on a
// command line, looked up in the folder that holds it so that it is opened
// from there. False when there is no such entry or its status cannot be
// had. On Windows the folder is read through until the name is met.
bool fs_scan_entry(DirScan* scan, const char* name, DirItem* item);

// Opens, for reading, the regular file the scan gave as item, relative to
// the scan and never through a link. It must be the very file the walk saw:
// another file under the name by now (its key differs from item.key), a link
// or anything other than a regular file is refused with FileError::changed,
// and nothing is read from it. Null with *err (when given) on any failure.
File* fs_open_scanned(DirScan* scan, const DirItem& item, FileError* err = nullptr);

// Opens, for reading, the regular file a walk found at path, below the
// folder that the first top bytes of path name, as fs_open_scanned opens it:
// that folder by its name as spelt (no case is resolved, so that a worker
// may call this), each folder below it and the file itself never through a
// link, and the file the very one the walk saw (key). A folder on the way
// that is no longer one, or has become a link, is FileError::changed, as is
// another file under the name. Null with *err (when given) on any failure.
File* fs_open_walked(const char* path, uint32_t top, const FileKey& key, FileError* err = nullptr);

// A folder held open; owned by the caller until folder_close.
struct Folder;

// Opens the folder path, the top of a tree to make; with make, it is made
// first when missing (its parent must exist). A link at path is never
// followed (FileError::is_link), and something other than a folder there is
// FileError::exists. Null, with *err set, on any failure.
Folder* folder_open(const char* path, bool make, FileError* err);

// Opens the folder name within parent, made first when missing if make is
// set, relative to parent and never through a link: a link there is
// FileError::is_link, anything else but a folder FileError::exists. Null,
// with *err set, on any failure.
Folder* folder_open_sub(Folder* parent, const char* name, bool make, FileError* err);

// Closes the folder; null is accepted. Folders opened below it may stay open.
void folder_close(Folder* folder);

// The name under which a program that takes DOS names (files.h) makes name
// in folder: when no entry is spelt as name but one entry matches it
// ignoring case, that entry's name; else name itself. Into out (capacity
// cap); false when it does not fit. (On DOS and Windows, whose file systems
// ignore case themselves, name itself.)
bool folder_dos_name(Folder* folder, const char* name, char* out, uint16_t cap);

// What is under name in folder, the entry itself looked at (a link is a
// link). False when there is no such entry; *kind is then unset.
bool folder_entry_kind(Folder* folder, const char* name, EntryKind* kind);

// Makes a symbolic link name in folder whose target is the bytes target
// (terminated). A name that is taken is FileError::exists: nothing is
// replaced. On Windows, where the programs make no links, always false with
// FileError::unsupported.
bool folder_make_link(Folder* folder, const char* name, const char* target, FileError* err);

// Renames from to to within folder, replacing a file or link of the name
// to in one step. False, with *err set, when it failed.
bool folder_rename(Folder* folder, const char* from, const char* to, FileError* err);

// Removes the entry name from folder: a file, a link (not what it leads
// to), or an empty folder. False when it could not be removed.
bool folder_remove(Folder* folder, const char* name);

// Makes the entries made, renamed and removed in folder durable against a
// power failure. False when the system reports a failure.
bool folder_sync(Folder* folder);

// Permission bits and a modification time, as a walk gives them (DirItem)
// and as a tree is given them back.
struct Stamp {
    uint16_t mode = 0;      // permission bits, 0777 at most: no set-ID or sticky bit is ever set
    int64_t mtime_s = 0;    // seconds since 1970-01-01 00:00 UTC
    uint32_t mtime_ns = 0;  // and nanoseconds within that second, below 1,000,000,000
};

// The stamp of a DirItem.
inline Stamp stamp_of(const DirItem& item) { return Stamp{item.mode, item.mtime_s, item.mtime_ns}; }

// Gives the open file f the stamp's mode and time (on the host fchmod and
// futimens, after writing out what is buffered, so that no later write
// changes the time). On Windows the mode is the read-only attribute, set
// when the mode gives no one write permission. False when either failed.
bool file_set_stamp(File* f, const Stamp& stamp);

// The same for the held folder itself. A folder's time is set once
// everything inside it is made, since every entry made changes it.
bool folder_set_stamp(Folder* folder, const Stamp& stamp);

// The same for the entry name within folder, never following a link: a
// link is given the time only, its mode being no one's to set.
bool folder_set_entry_stamp(Folder* folder, const char* name, const Stamp& stamp);

}  // namespace plat
