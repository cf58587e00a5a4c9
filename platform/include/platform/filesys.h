// The file system by name: status, delete, rename, free space, links, the
// locks that keep two runs of the programs off one file, making a directory
// and reading one. Names are resolved as files.h describes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/files.h"

namespace plat {

struct File;

struct FileStatus {
    bool exists = false;
    bool is_directory = false;
    bool read_only = false;  // the file may not be written (on the host: no write permission at all)
    bool is_other = false;   // neither a regular file nor a directory: a pipe, a device, a socket
    uint64_t size_bytes = 0;
};

// Status of the entry named path. Returns false when it does not exist.
bool fs_status(const char* path, FileStatus* st);

// True when an entry of any kind is named path, a symbolic link included
// whether or not it leads anywhere (the link itself is looked at, not
// followed).
bool fs_entry_exists(const char* path);

// The systems whose device names is_device_name_of knows, as bits.
enum DeviceSystem : uint8_t {
    // The devices every DOS kernel has: CON, AUX, PRN, NUL, COM1 to COM4,
    // LPT1 to LPT3 and CLOCK$.
    device_of_dos = 1,
    // CON, PRN, AUX, NUL, COM1 to COM9 and LPT1 to LPT9.
    device_of_windows = 2,
    device_of_any = device_of_dos | device_of_windows,
};

// True when a file of this name (no directory part) would be a device on one
// of the systems whose bits are in systems, whatever system runs the
// program: its stem, the name up to its first dot without the blanks before
// that dot, is one of their device names in any case (NUL.C and nul.tar.gz
// are NUL). A name meant to be a file on every system is checked against
// device_of_any.
bool is_device_name_of(const char* name, uint8_t systems);

// True when a file of this name (no directory part) in any directory would
// be a device of the system the program runs on instead: on DOS and Windows
// is_device_name_of for that system. Never on the host, where they are
// ordinary names.
bool fs_is_device_name(const char* name);

// Why a file or folder of this name (one part of a path, no separator)
// would not be made here under the name itself, or null when it would. On
// Windows: a '\\', a ':' (a drive, or an alternate stream of the file), a
// character Windows forbids in names (< > " | ? * and the control bytes), a
// device name (fs_is_device_name), or a dot or a space at the end, which
// Windows drops. Never on the host, where each is an ordinary name.
const char* fs_name_refused(const char* name);

// Whether two names that differ only in case are one entry here: on Windows
// true, with out (cap bytes) given name in the form it is compared in, each
// letter made upper case as the system does; on the host, where names are
// compared byte for byte, false, and out is unset. A name that does not fit
// out is false as well.
bool fs_fold_case(const char* name, char* out, size_t cap);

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

// The key of the file the name leads to, resolved as fs_same_file resolves
// it. False when there is no such file.
bool fs_key(const char* path, FileKey* key);

// The key of an open file, taken when it was opened, with no call to the
// system. False where the system does not tell it (DOS), and for a file
// made by create_new, which nothing compares: fs_key by name then gives it.
bool file_key(const File* f, FileKey* key);

// Gives the file named path a second name, backup, replacing any file of
// that name, and leaves it under path as well, so that a later rename over
// path never leaves a moment without a file there. False when the file
// system cannot give a file two names (the caller then renames instead) or
// the call failed.
bool fs_keep_as(const char* path, const char* backup);

enum class LinkTarget : uint8_t {
    none,      // the name is no symbolic link (always so on DOS)
    found,     // out holds the name of the file it leads to
    too_long,  // that name does not fit in out
    not_kept,  // a link of a system whose programs keep none (Windows): left out, never read
};

// When path is a symbolic link, the name of the file it leads to through
// every further link, usable from the current directory (a relative link is
// taken from the directory of the link). The file itself need not exist.
// A chain of links that does not end is no link.
LinkTarget fs_link_target(const char* path, char* out, uint16_t cap);

// An advisory lock between runs of the programs: a run that changes a file
// holds an exclusive one from before its first read until its result is in
// place, a run that only reads it a shared one. Owned by the caller until
// fs_unlock; the end of the process releases it too.
struct FileLock;

enum class LockKind : uint8_t { shared, exclusive };

// Waits until no other run holds a lock on the file named path that
// conflicts with kind, and takes one. Once it is held the name is looked up
// again: when another run has put another file under the name meanwhile,
// that file is locked instead, so that the lock is always on the file the
// name leads to now. An exclusive lock is taken while holding the lock of
// path's directory, which every exclusive lock there takes; when the name
// leads to no file that can be opened, that directory lock is kept instead,
// so that a second run that would make the same file waits until the first
// one is done. A shared lock on such a name is no lock (*lock null): the
// caller's own open reports the missing file. FileError::none once held (or
// no lock is needed); otherwise, with *lock null, why the lock cannot be had:
// FileError::no_memory when there is no memory for it, which is no lock
// failure. On DOS, where one program runs at a time, always none and null.
// When waited is given, it tells whether another run held a conflicting
// lock, so that this one had to wait for it.
FileError fs_lock(const char* path, LockKind kind, FileLock** lock, bool* waited = nullptr);

// True when lock, of fs_lock, is on the file f is open on: the name led to
// that file both when it was locked and when f was opened by it. False for
// a lock kept on the directory and for no lock (null); always true on DOS.
// A caller that finds it false locks and opens again: another program put
// a file under the name in between.
bool fs_lock_is_on(const FileLock* lock, const File* f);

// Releases a lock of fs_lock; null is accepted.
void fs_unlock(FileLock* lock);

// Free bytes on the file system that holds the directory dir ("" for the
// current directory). Returns false when it cannot be told.
bool fs_free_bytes(const char* dir, uint64_t* free_bytes);

// Makes the directory path (its parent must exist). False when it could not
// be made, also when something of that name is already there.
bool fs_make_directory(const char* path);

// Has the next name resolved (files.h) read its directory afresh: the
// listing kept for matching names ignoring case may be older than a file
// another program made, or renamed to another case, since. For a name about
// to be reported missing. Nothing where the system matches names itself
// (DOS, Windows).
void fs_look_again();

// Reading the entries of one directory, one at a time, without following
// symbolic links. "." and ".." are not given. Each entry's status is taken
// relative to the open directory and each directory below it is opened
// relative to its parent, so that walking a tree costs the same however long
// the path of its top is; tree.h opens the files it gives, reads its links
// and makes trees. Host and Windows: no DOS program reads a directory. On
// Windows names are UTF-16 on disk and UTF-8 here, a link (any reparse
// point) is given as a link, and the read-only attribute stands for the
// mode: 0444 or 0644 for a file, 0755 for a folder.
struct DirScan;  // an open directory; owned by the caller until fs_close_scan

enum class EntryKind : uint8_t {
    file,  // a regular file
    directory,
    link,   // a symbolic link, whatever it points to
    other,  // a device, pipe, socket or anything else
};

struct DirItem {
    char name[256] = {};  // the entry's name within its directory
    EntryKind kind = EntryKind::other;
    uint64_t size_bytes = 0;  // of a regular file, when it was read
    FileKey key;              // of the entry itself (a link's own, not its target's)
    uint16_t mode = 0;        // its permission bits with the set-ID and sticky bits (07777 at most)
    int64_t mtime_s = 0;      // its modification time: seconds since 1970-01-01 00:00 UTC
    uint32_t mtime_ns = 0;    // and nanoseconds within that second (0 where the system keeps none)
};

// Opens the directory dir. Null when it does not exist or cannot be read.
DirScan* fs_open_scan(const char* dir);

// Opens the directory that scan gave as the entry name, relative to scan and
// never through a symbolic link. Null when it cannot be opened or is no
// longer a directory.
DirScan* fs_open_subscan(DirScan* scan, const char* name);

// The next entry, in the order the system gives them. False at the end or
// when the directory cannot be read further (*failed then set).
bool fs_next_entry(DirScan* scan, DirItem* item, bool* failed);

// Closes the scan; null is accepted.
void fs_close_scan(DirScan* scan);

}  // namespace plat
