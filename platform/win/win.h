// What the Windows backend shares between its files: names turned from the
// programs' UTF-8 into the system's UTF-16, the system's errors in the
// layer's terms, and the key of an open file.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "platform/files.h"
#include "platform/filesys.h"
#include "platform/tree.h"

namespace plat::win {

// The longest name the backend passes to the system, in UTF-16 units with
// its terminator: the classic path limit, which every Windows takes.
inline constexpr size_t MAX_WIDE_NAME = MAX_PATH;

// A UTF-8 name as the system takes it. ok() is false when the name is not
// valid UTF-8 or does not fit; such a name leads to no file.
class WideName {
public:
    explicit WideName(const char* utf8);
    bool ok() const { return ok_; }
    const wchar_t* get() const { return text_; }

private:
    wchar_t text_[MAX_WIDE_NAME];
    bool ok_ = false;
};

// Writes the UTF-16 text (n units, or up to its terminator when n is -1) as
// terminated UTF-8 into out (capacity cap). Returns the length written, or -1
// when it did not fit (out then holds as many whole characters as fit).
int to_utf8(const wchar_t* wide, int n, char* out, size_t cap);

// fs_is_device_name for the last part of a name: opening it reaches the
// device, not a file.
bool is_device_name(const char* utf8);

// The layer's error for the system's last error.
FileError error_from_last();

// The key (filesys.h) of an open file: its volume's serial number and its
// index on that volume. False when the system cannot tell them.
bool key_of(HANDLE h, FileKey* key);

// The key of the file of that index on the volume of that serial number.
void make_key(DWORD volume, DWORD index_high, DWORD index_low, FileKey* key);

// Every open of a file shares it for reading, writing and deleting, as files
// are shared on the host: the programs keep off each other with their locks
// (fs_lock, open_lock), and a file open here can still be renamed and
// replaced.
inline constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The bytes LockFileEx locks, far beyond any file the programs write (their
// offsets are 32-bit): the lock keeps other runs off as flock does on the
// host, and since Windows denies other handles the bytes of a locked range,
// it must cover no byte anybody reads or writes.
inline constexpr DWORD LOCK_OFFSET_HIGH = 0x7FFFFFFF;

// Takes the lock on h, waiting for it (*waited then set); false when it
// cannot be had.
bool lock_handle(HANDLE h, bool exclusive, bool* waited);

// Before a rename onto target: closes the handle of an exclusive lock of
// this run on the file target names (fs_lock), which would keep Windows from
// replacing it; the lock's directory mutex still keeps other runs off.
void release_file_lock(const wchar_t* target);

// The time of a FILETIME's count (100 ns since 1601) in seconds and
// nanoseconds since 1970, and back.
void time_of(uint64_t ticks, int64_t* s, uint32_t* ns);
uint64_t ticks_of(int64_t s, uint32_t ns);

// Gives the file or folder open as h (with FILE_WRITE_ATTRIBUTES) the
// stamp's modification time and, unless it is a folder, the read-only
// attribute when the mode lets no one write (tree.h). False when it failed.
bool set_stamp(HANDLE h, const Stamp& stamp, bool folder);

// While an object of this type lives, a stop (interrupt.h) waits: the
// tracked names and the files they name change in one step with each
// other. It may be held again by the thread that holds it.
class StopsHeld {
public:
    StopsHeld();
    ~StopsHeld();
    StopsHeld(const StopsHeld&) = delete;
    StopsHeld& operator=(const StopsHeld&) = delete;
};

}  // namespace plat::win
