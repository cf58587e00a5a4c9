// Files by name and by open handle, buffered, binary on every target.
// Every operation reports its result; a write is successful only when every
// byte went out, so a full disk (a short write on DOS) is always a failure.
//
// Names are DOS names: a backslash separates directories as a slash does,
// and a name that does not exist with its letters as given is resolved to the
// one entry of its directory that matches it ignoring case (an exact match
// wins; two or more inexact candidates count as not found). New files are
// created under the name as given.
#pragma once

#include <cstdint>

#include "platform/memory.h"

namespace plat {

struct File;  // an open file; owned by the caller until file_close (or by a FileHandle)

enum class OpenMode : uint8_t {
    read,           // "rb": existing file, read only
    update,         // "r+b": existing file, read and write
    create,         // "wb": created or truncated, write only
    create_update,  // "w+b": created or truncated, read and write
    create_new,     // "wxb": a new file, write only; fails (exists) when the name is taken,
                    // by a link too, so that no existing file is ever opened (on the host
                    // the name is made as spelt: an entry that differs in case does not take it)
};

enum class FileError : uint8_t {
    none,
    not_found,   // no such file or directory
    access,      // permission denied, read-only file, a directory
    is_link,     // refused to follow a symbolic link (open_no_follow)
    other_name,  // refused to write a file that has another name too, a hard link (open_no_follow)
    locked,      // the file could not be locked (open_lock)
    no_space,    // the disk is full
    exists,      // the name is taken (create_new)
    not_regular, // neither a regular file nor a directory: a pipe, a device, a socket
                 // (never opened so that a read or write of it could wait)
    changed,     // not the file a walk saw under the name: another, a link, or no regular file (tree.h);
                 // or its folder is not the one it was found in (file_open_found)
    unsupported, // the system does not make such an entry (a symbolic link on Windows)
    no_memory,   // no memory for the open file's buffer
    io,          // any other failure
};

// What tells one file from another, for comparing one name with many: two
// names of one file have equal keys. On the host the key is the file's
// device and inode, and equal keys are one file. DOS gives nothing so cheap:
// there every existing file has the same empty key, and fs_same_file tells
// files of equal keys apart.
struct FileKey {
    uint8_t length = 0;
    uint8_t bytes[16];
};

inline bool same_key(const FileKey& a, const FileKey& b) {
    if (a.length != b.length) return false;
    for (uint8_t i = 0; i < a.length; ++i) {
        if (a.bytes[i] != b.bytes[i]) return false;
    }
    return true;
}

enum OpenFlags : uint8_t {
    open_default = 0,
    open_no_follow = 1,  // never open through a symbolic link, nor write a file that has another name
    open_lock = 2,       // wait for an exclusive advisory lock before truncating
    open_track = 4,      // the file is removed if the run is stopped (interrupt_track), from the
                         // moment it exists: for a file the run makes and puts in place or removes
    open_as_spelt = 8,   // reading: the name as spelt only, its directory never searched for the
                         // name in another case (that search shares the run's listing: a worker
                         // may open files, and opens them by the names fs_spelling gives)
    open_durable = 16,   // writing a file that is to be made durable (file_sync, file_install): its
                         // bytes are handed to the disk as they are written, beside the run, so
                         // that the sync at its end waits for little more than the last of them
};

// Opens path. Returns null on failure and, when err is given, why.
File* file_open(const char* path, OpenMode mode, uint8_t flags = open_default, FileError* err = nullptr);

// The name path spelt as the entry it leads to is spelt on the disk, into
// out (cap bytes, its end included), so that an open with open_as_spelt
// finds the file with one call: a worker's, which searches no folder itself.
// On the host the entry is looked up in the run's listing of its folder
// (read when the run has listed no folder yet), and otherwise resolved as an
// open resolves it; a name with no entry, or with several that differ only
// in case, is given as it is. On DOS and Windows, whose names ignore case,
// the name as it is. False when it does not fit. For the main thread alone,
// which keeps the listing.
//
// *folder is the key of the folder that holds the entry, as it was when its
// listing gave the spelling, so that the file is opened from that folder
// and no other (file_open_found); empty (length 0) for a name with no
// folder part, for one whose folder was not listed for it, and on DOS and
// Windows.
bool fs_spelling(const char* path, char* out, uint32_t cap, FileKey* folder);

// Opens for reading the file spelt, as fs_spelling gave it with folder: the
// folder opened by its path and checked to be that folder still, the file
// then opened from it by its last part, flags as file_open takes them for
// reading. A folder that is another by now (swapped for a link to another,
// or replaced) is FileError::changed, and nothing is opened. With an empty
// key, file_open(spelt, OpenMode::read, flags). Null on failure and, when
// err is given, why.
File* file_open_found(const char* spelt, const FileKey& folder, uint8_t flags, FileError* err = nullptr);

// A second handle, for reading, on the file f is open on, opened by the name
// path that f was opened by. Null when it cannot be opened, and when the name
// leads to another file by now (the file was renamed, or another put in its
// place, since f was opened): the caller then reads through f alone, so
// that every read of a run is of one file. On DOS, where nothing else runs
// meanwhile, the name still leads to f's file.
File* file_open_again(const File* f, const char* path);

// Closes the file, writing out what is buffered. Returns false when that
// write or the close failed. The handle is gone in either case; null is
// accepted and returns true.
bool file_close(File* f);

// An open file with one owner: closed, its close's result ignored, when the
// owner goes. Moving hands the file on. A caller that must know
// whether the close went well calls close() (or release() and file_close).
class FileHandle {
public:
    FileHandle() = default;
    explicit FileHandle(File* f) : f_(f) {}
    FileHandle(FileHandle&& other) : f_(other.release()) {}
    FileHandle& operator=(FileHandle&& other) {
        if (this != &other) {
            file_close(f_);
            f_ = other.release();
        }
        return *this;
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle() { file_close(f_); }

    File* get() const { return f_; }
    explicit operator bool() const { return f_ != nullptr; }

    // Hands the file to the caller, who closes it.
    File* release() {
        File* f = f_;
        f_ = nullptr;
        return f;
    }

    // Closes the file now: false when that failed (file_close).
    bool close() { return file_close(release()); }

private:
    File* f_ = nullptr;
};

// Reads up to n bytes at the current position. Returns the count read (0 at
// the end of the file), or -1 on a read error.
int32_t file_read(File* f, void* dst, uint32_t n);
int32_t file_read_far(File* f, FarBytes dst, uint16_t n);

// Writes n bytes at the current position. Returns true only when all of them
// were accepted. A failure also marks the file (file_failed).
bool file_write(File* f, const void* src, uint32_t n);
bool file_write_far(File* f, FarBytes src, uint16_t n);

// Positions; every seek writes out buffered data first.
bool file_seek_set(File* f, uint32_t pos);   // from the start
bool file_seek_cur(File* f, int32_t delta);  // from the current position
bool file_seek_end(File* f, uint32_t back);  // back bytes before the end
bool file_tell(File* f, uint32_t* pos);

// The length of the open file, buffered writes included. A file opened for
// reading keeps the length it had when it was opened: the programs never
// change a file while they read it through such a handle.
bool file_length(File* f, uint32_t* length);

// What a second look at a file open for reading found (file_recheck).
enum class FileVersion : uint8_t {
    same,     // as it was: the bytes read are of one version of the file
    changed,  // written to since: the bytes read may mix two versions
    unknown,  // its status could not be had
};

// Looks again at the file f is open on for reading, through f itself (the
// name is not looked up): same when its length and its modification and
// change times are those it had when it was opened, or when this call last
// found it changed. When any of them differs, the file's are taken as f's
// from here on (file_length gives the new length, and bytes read ahead are
// dropped) and the result is changed: the caller reads the file again. On
// DOS, where nothing else runs while a program does, always same.
FileVersion file_recheck(File* f);

// Makes the file end at the given length (cuts or extends with zeros).
bool file_set_length(File* f, uint32_t length);

// Writes out buffered data. file_sync also asks the system to put the file's
// data on the disk (durable against a power failure), unless nothing was
// written to it or cut from it since its last successful sync.
bool file_flush(File* f);
bool file_sync(File* f);

// Puts a finished file in place: writes it out, makes it durable, renames it
// from the name it was opened under to `to`, replacing a file of that name,
// and closes it. Returns false when any step failed; the handle is gone in either case.
bool file_install(File* f, const char* from, const char* to);

// The longest a file this process writes may grow: every write past it
// fails as on a full disk (on the host the file-size limit, ulimit -f).
// 0xFFFFFFFF where there is no such limit.
uint32_t file_length_limit();

// True once any write, flush or seek on this file has failed.
bool file_failed(const File* f);
FileError file_error(const File* f);

}  // namespace plat
