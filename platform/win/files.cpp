// Windows backend of the file layer: Win32 file handles under the buffer of
// platform/flat, every transfer positioned by its own OVERLAPPED offset so
// that no call depends on where the handle's pointer stands.
#include "platform/files.h"

#include <cstring>
#include <new>

#include "../flat/plain_new.h"
#include "file_record.h"
#include "platform/filesys.h"
#include "platform/interrupt.h"
#include "win.h"

namespace plat {

namespace {

using common::mark_failed;

OVERLAPPED at(uint64_t pos) {
    OVERLAPPED o = {};
    o.Offset = static_cast<DWORD>(pos);
    o.OffsetHigh = static_cast<DWORD>(pos >> 32);
    return o;
}

// Writes all n bytes at pos; a write that takes none of them is a full disk.
bool write_all_at(File* f, uint64_t pos, const unsigned char* p, uint32_t n) {
    while (n > 0) {
        OVERLAPPED o = at(pos);
        DWORD done = 0;
        if (!WriteFile(f->handle, p, n, &done, &o)) {
            mark_failed(f, win::error_from_last());
            return false;
        }
        if (done == 0) {
            mark_failed(f, FileError::no_space);
            return false;
        }
        pos += done;
        p += done;
        n -= done;
    }
    return true;
}

// Reads up to n bytes at pos; returns the count (fewer only at the end of
// the file), or -1 on an error.
int32_t read_at(File* f, uint64_t pos, unsigned char* p, uint32_t n) {
    OVERLAPPED o = at(pos);
    DWORD done = 0;
    if (!ReadFile(f->handle, p, n, &done, &o)) {
        if (GetLastError() == ERROR_HANDLE_EOF) return 0;
        f->err = win::error_from_last();
        return -1;
    }
    return static_cast<int32_t>(done);
}

bool set_end(HANDLE h, uint64_t length) {
    FILE_END_OF_FILE_INFO end;
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(length);
    return SetFileInformationByHandle(h, FileEndOfFileInfo, &end, sizeof end) != 0;
}

// The times of the file info describes: its last write (Windows gives no
// change time with it).
common::Version version_of(const BY_HANDLE_FILE_INFORMATION& info) {
    return common::Version{(uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32) | info.ftLastWriteTime.dwLowDateTime,
                           0};
}

}  // namespace

// The positioned calls under the shared buffer (flat/flat_file.h).
int32_t WinCalls::read_at(File* f, uint64_t pos, unsigned char* p, uint32_t n) { return plat::read_at(f, pos, p, n); }

bool WinCalls::write_at(File* f, uint64_t pos, const unsigned char* p, uint32_t n) {
    return write_all_at(f, pos, p, n);
}

bool WinCalls::system_length(File* f, uint64_t* out) {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(f->handle, &size)) {
        mark_failed(f, win::error_from_last());
        return false;
    }
    *out = static_cast<uint64_t>(size.QuadPart);
    return true;
}

bool WinCalls::version(File* f, uint64_t* length, common::Version* times) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(f->handle, &info)) return false;
    *length = (uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
    *times = version_of(info);
    return true;
}

bool WinCalls::close(File* f) { return CloseHandle(f->handle) != 0; }

bool WinCalls::set_length(File* f, uint32_t length) {
    if (set_end(f->handle, length)) return true;
    mark_failed(f, win::error_from_last());
    return false;
}

bool WinCalls::sync(File* f) {
    // Windows flushes only through a handle that may write: a file opened
    // for reading (another run's or open's writes to make durable) is
    // flushed through a second handle of that kind.
    HANDLE h = f->can_write ? f->handle : ReOpenFile(f->handle, GENERIC_WRITE, win::SHARE_ALL, 0);
    bool flushed = h != INVALID_HANDLE_VALUE && FlushFileBuffers(h);
    if (!flushed) mark_failed(f, win::error_from_last());
    if (h != f->handle && h != INVALID_HANDLE_VALUE) CloseHandle(h);
    return flushed;
}

// The open shares deleting, which lets the rename move the file.
bool WinCalls::rename_open(const char* from, const char* to) { return fs_replace(from, to); }

namespace {

// Closes h and, when this open made the file, removes it again.
void give_up(HANDLE h, bool made, const char* path) {
    CloseHandle(h);
    if (made) fs_remove(path);
}

}  // namespace

File* file_open(const char* path, OpenMode mode, uint8_t flags, FileError* err) {
    FileError ignored;
    if (!err) err = &ignored;
    *err = FileError::none;
    bool creating = mode == OpenMode::create || mode == OpenMode::create_update || mode == OpenMode::create_new;
    // A device name reaches the device in any directory: never a file here.
    win::WideName name(path);
    if (win::is_device_name(path)) {
        *err = creating ? FileError::access : FileError::not_regular;
        return nullptr;
    }
    if (!name.ok()) {
        *err = FileError::not_found;
        return nullptr;
    }
    DWORD access = 0;
    DWORD disposition = OPEN_EXISTING;
    switch (mode) {
    case OpenMode::read: access = GENERIC_READ; break;
    case OpenMode::update: access = GENERIC_READ | GENERIC_WRITE; break;
    case OpenMode::create:
        access = GENERIC_WRITE;
        disposition = OPEN_ALWAYS;
        break;
    case OpenMode::create_update:
        access = GENERIC_READ | GENERIC_WRITE;
        disposition = OPEN_ALWAYS;
        break;
    case OpenMode::create_new:
        access = GENERIC_WRITE;
        disposition = CREATE_NEW;
        break;
    }
    // A file is cut to nothing only once every check below has passed (with
    // a lock, once the lock is held): a refused open leaves it as it was.
    bool truncate_later = creating && mode != OpenMode::create_new;
    DWORD attributes = FILE_ATTRIBUTE_NORMAL;
    if (flags & open_no_follow) attributes |= FILE_FLAG_OPEN_REPARSE_POINT;

    HANDLE h = INVALID_HANDLE_VALUE;
    bool made = false;
    BY_HANDLE_FILE_INFORMATION info = {};
    // A file to track is tracked in one step with the open that makes it
    // (interrupt.h); one that was there already, once it is locked and before
    // it is cut.
    const bool track = (flags & open_track) != 0;
    bool tracked = false;
    for (;;) {
        {
            win::StopsHeld held;
            h = CreateFileW(name.get(), access, win::SHARE_ALL, nullptr, disposition, attributes, nullptr);
            if (h == INVALID_HANDLE_VALUE) {
                *err = win::error_from_last();
                return nullptr;
            }
            made = mode == OpenMode::create_new || (creating && GetLastError() != ERROR_ALREADY_EXISTS);
            if (track && made) {
                interrupt_track(path);
                tracked = true;
            }
        }
        if (mode == OpenMode::create_new && !(flags & open_lock)) break;
        // Only a file on a disk: a pipe, console or other device could make
        // a read or write wait for ever.
        if (GetFileType(h) != FILE_TYPE_DISK) {
            give_up(h, made, path);
            *err = FileError::not_regular;
            return nullptr;
        }
        // A read-only file is refused for writing here too, not only by the
        // system: Wine, run as root, would write it.
        if (!GetFileInformationByHandle(h, &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
            (mode != OpenMode::read && (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY))) {
            give_up(h, made, path);
            *err = FileError::access;
            return nullptr;
        }
        if ((flags & open_no_follow) && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
            give_up(h, made, path);
            *err = FileError::is_link;
            return nullptr;
        }
        // A second name is a hard link: writing would change the file of the
        // other name too. Refused before any lock is waited for.
        if ((flags & open_no_follow) && mode != OpenMode::read && info.nNumberOfLinks > 1) {
            give_up(h, made, path);
            *err = FileError::other_name;
            return nullptr;
        }
        if (!(flags & open_lock)) break;
        // Wait for any other run that holds the file, then make sure the name
        // still leads to the file locked: the other run may have renamed its
        // new archive into place meanwhile, which must never be cut.
        bool waited;
        if (!win::lock_handle(h, true, &waited)) {
            FileError e = win::error_from_last();
            give_up(h, made, path);
            *err = e;
            return nullptr;
        }
        FileKey locked;
        FileKey now;
        if (win::key_of(h, &locked) && fs_key(path, &now) && same_key(locked, now)) break;
        CloseHandle(h);
    }
    if (track && !tracked) interrupt_track(path);
    // A file this open made is empty already.
    if (truncate_later && !made && !set_end(h, 0)) {
        FileError e = win::error_from_last();
        give_up(h, (flags & open_lock) != 0, path);
        *err = e;
        return nullptr;
    }
    File* f = common::make_plain<File>();
    if (!f) {
        give_up(h, made, path);
        *err = FileError::no_memory;
        return nullptr;
    }
    f->handle = h;
    f->opened_length = (uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
    if (truncate_later) f->opened_length = 0;
    f->version = version_of(info);
    if (mode != OpenMode::create_new || (flags & open_lock)) win::key_of(h, &f->key);
    f->can_read = mode != OpenMode::create && mode != OpenMode::create_new;
    f->can_write = mode != OpenMode::read;
    return f;
}

// Names ignore case here: the name as it is finds the file.
bool fs_spelling(const char* path, char* out, uint32_t cap, FileKey* folder) {
    *folder = FileKey{};
    size_t n = std::strlen(path);
    if (n >= cap) return false;
    std::memcpy(out, path, n + 1);
    return true;
}

File* file_open_found(const char* spelt, const FileKey&, uint8_t flags, FileError* err) {
    return file_open(spelt, OpenMode::read, flags, err);
}

uint32_t file_length_limit() { return 0xFFFFFFFFu; }

bool file_set_stamp(File* f, const Stamp& stamp) { return file_flush(f) && win::set_stamp(f->handle, stamp, false); }

}  // namespace plat
