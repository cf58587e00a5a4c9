// Windows backend of the file system services. The system itself ignores
// letter case and takes "\" and "/" alike, so names go to it as they are.
#include "platform/filesys.h"

#include <cstring>
#include <cwchar>
#include <new>

#include "platform/interrupt.h"
#include "win.h"

namespace plat {

// A lock of fs_lock. Windows does not replace a file that any handle holds
// open, so no run may keep a handle on an archive while another one puts
// its new archive in place. Every lock is therefore taken through the
// mutex of the file's directory (lock_directory): a shared one holds it only
// while it opens and locks the file, an exclusive one until it is released.
// With the exclusive lock on the file held as well, nobody else then holds
// the file open, and the run's own lock handle is closed just before the
// rename that replaces the file (release_file_lock); the directory's mutex
// keeps the others off until fs_unlock.
struct FileLock {
    HANDLE file = INVALID_HANDLE_VALUE;  // the locked file, until its replacement
    HANDLE directory = nullptr;          // the held mutex of its directory (exclusive locks)
    FileKey key;                         // the locked file's
    FileLock* next = nullptr;            // the run's other locks
};

namespace {

// Opens the entry for asking about it (no data access), following links
// as an open for reading does; directories too.
HANDLE open_to_ask(const wchar_t* name) {
    return CreateFileW(name, 0, win::SHARE_ALL, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// The directory part of a name, up to and with its last separator (a drive
// with its colon when there is none), as UTF-16; "." for a bare name.
bool directory_of(const char* path, wchar_t* out) {
    win::WideName name(path);
    if (!name.ok()) return false;
    const wchar_t* w = name.get();
    size_t dir = (w[0] != L'\0' && w[1] == L':') ? 2 : 0;
    for (size_t i = 0; w[i] != L'\0'; ++i) {
        if (w[i] == L'\\' || w[i] == L'/') dir = i + 1;
    }
    if (dir == 0) {
        std::wcscpy(out, L".");
        return true;
    }
    std::wmemcpy(out, w, dir);
    out[dir] = L'\0';
    return true;
}

// The mutex of path's directory, named for the directory's key so that every
// run of the session sees the same one, taken. A run that ends while holding
// it leaves it abandoned, which the next waiter takes as held. Null with
// *missing set when there is no such directory; *waited set when another
// run held it.
HANDLE lock_directory(const char* path, bool* missing, bool* waited) {
    *missing = false;
    wchar_t dir[win::MAX_WIDE_NAME];
    if (!directory_of(path, dir)) {
        *missing = true;
        return nullptr;
    }
    HANDLE d = open_to_ask(dir);
    if (d == INVALID_HANDLE_VALUE) {
        *missing = true;
        return nullptr;
    }
    FileKey key;
    bool keyed = win::key_of(d, &key);
    CloseHandle(d);
    if (!keyed) return nullptr;
    wchar_t mutex_name[64] = L"Local\\quilbox-lock-";
    size_t n = std::wcslen(mutex_name);
    for (uint8_t i = 0; i < key.length; ++i) {
        mutex_name[n++] = L"0123456789abcdef"[key.bytes[i] >> 4];
        mutex_name[n++] = L"0123456789abcdef"[key.bytes[i] & 15];
    }
    mutex_name[n] = L'\0';
    HANDLE m = CreateMutexW(nullptr, FALSE, mutex_name);
    if (!m) return nullptr;
    DWORD r = WaitForSingleObject(m, 0);
    if (r == WAIT_TIMEOUT) {
        *waited = true;
        r = WaitForSingleObject(m, INFINITE);
    }
    if (r != WAIT_OBJECT_0 && r != WAIT_ABANDONED) {
        CloseHandle(m);
        return nullptr;
    }
    return m;
}

void unlock_directory(HANDLE m) {
    if (!m) return;
    ReleaseMutex(m);
    CloseHandle(m);
}

FileLock* g_locks = nullptr;  // the locks this run holds

FileLock* held(HANDLE file, HANDLE directory, const FileKey& key) {
    FileLock* l = new (std::nothrow) FileLock{file, directory, key, g_locks};
    if (!l) {
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
        unlock_directory(directory);
        return nullptr;
    }
    g_locks = l;
    return l;
}

}  // namespace

bool fs_status(const char* path, FileStatus* st) {
    *st = FileStatus{};
    if (win::is_device_name(path)) {
        st->exists = true;
        st->is_other = true;
        return true;
    }
    win::WideName name(path);
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!name.ok() || !GetFileAttributesExW(name.get(), GetFileExInfoStandard, &data)) return false;
    st->exists = true;
    st->is_directory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    st->is_other = (data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) != 0;
    st->read_only = (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    st->size_bytes = (uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
    return true;
}

bool fs_entry_exists(const char* path) {
    // GetFileAttributesW looks at a link itself, not at what it leads to.
    win::WideName name(path);
    return win::is_device_name(path) || (name.ok() && GetFileAttributesW(name.get()) != INVALID_FILE_ATTRIBUTES);
}

bool fs_is_device_name(const char* name) { return win::is_device_name(name); }

const char* fs_name_refused(const char* name) {
    for (const char* p = name; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c == '\\') return "a '\\' in a name, which Windows takes as a separator";
        if (c == ':') return "a ':' in a name, which Windows takes as a drive or a stream of the file";
        if (c < 0x20 || std::strchr("<>\"|?*", c)) return "a character Windows forbids in names";
    }
    size_t n = std::strlen(name);
    if (n > 0 && (name[n - 1] == '.' || name[n - 1] == ' ')) return "a name ending in a dot or a space, which Windows drops";
    if (win::is_device_name(name)) return "a device name of Windows";
    return nullptr;
}

bool fs_fold_case(const char* name, char* out, size_t cap) {
    win::WideName wide(name);
    if (!wide.ok()) return false;
    wchar_t upper[win::MAX_WIDE_NAME];
    size_t n = wcslen(wide.get());
    wmemcpy(upper, wide.get(), n);
    CharUpperBuffW(upper, static_cast<DWORD>(n));
    return win::to_utf8(upper, static_cast<int>(n), out, cap) >= 0;
}

bool fs_remove(const char* path) {
    win::WideName name(path);
    // Untracked (interrupt.h) in one step with the removal.
    win::StopsHeld held;
    bool removed = name.ok() && DeleteFileW(name.get()) != 0;
    interrupt_untrack(path);
    return removed;
}

bool fs_rename(const char* from, const char* to) {
    win::WideName f(from);
    win::WideName t(to);
    return f.ok() && t.ok() && MoveFileExW(f.get(), t.get(), 0) != 0;
}

bool fs_replace(const char* from, const char* to) {
    win::WideName f(from);
    win::WideName t(to);
    // Untracked (interrupt.h) in one step with the rename.
    win::StopsHeld held;
    if (t.ok()) win::release_file_lock(t.get());
    bool renamed =
        f.ok() && t.ok() && MoveFileExW(f.get(), t.get(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    if (renamed) interrupt_untrack(from);
    return renamed;
}

bool fs_key(const char* path, FileKey* key) {
    win::WideName name(path);
    if (!name.ok()) return false;
    HANDLE h = open_to_ask(name.get());
    if (h == INVALID_HANDLE_VALUE) return false;
    bool ok = win::key_of(h, key);
    CloseHandle(h);
    return ok;
}

bool fs_keep_as(const char* path, const char* backup) {
    win::WideName p(path);
    win::WideName b(backup);
    if (!p.ok() || !b.ok()) return false;
    if (!DeleteFileW(b.get()) && GetLastError() != ERROR_FILE_NOT_FOUND) return false;
    return CreateHardLinkW(b.get(), p.get(), nullptr) != 0;
}

// The programs follow no link themselves here: a Windows link is reached
// through by the system like the file it leads to, and replaced, not
// followed, by a rename onto its name.
LinkTarget fs_link_target(const char*, char*, uint16_t) { return LinkTarget::none; }

FileError fs_lock(const char* path, LockKind kind, FileLock** lock, bool* waited) {
    *lock = nullptr;
    bool ignored;
    if (!waited) waited = &ignored;
    *waited = false;
    const bool exclusive = kind == LockKind::exclusive;
    bool missing = false;
    HANDLE directory = lock_directory(path, &missing, waited);
    // Where there is no such directory there is no file to keep others off,
    // nor one to be made: the caller's own open reports it.
    if (!directory) return missing ? FileError::none : FileError::io;
    win::WideName name(path);
    for (;;) {
        HANDLE h = INVALID_HANDLE_VALUE;
        if (name.ok() && !win::is_device_name(path)) {
            h = CreateFileW(name.get(), GENERIC_READ, win::SHARE_ALL, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
        }
        if (h != INVALID_HANDLE_VALUE && GetFileType(h) != FILE_TYPE_DISK) {
            CloseHandle(h);
            h = INVALID_HANDLE_VALUE;
        }
        if (h == INVALID_HANDLE_VALUE) {
            // No file: an exclusive lock keeps the directory's mutex, so that
            // a second run that would make the same file waits.
            if (!exclusive) {
                unlock_directory(directory);
                return FileError::none;
            }
            *lock = held(INVALID_HANDLE_VALUE, directory, FileKey{});
            return *lock ? FileError::none : FileError::no_memory;
        }
        if (!win::lock_handle(h, exclusive, waited)) {
            CloseHandle(h);
            unlock_directory(directory);
            return FileError::locked;
        }
        FileKey locked;
        FileKey now;
        if (win::key_of(h, &locked) && fs_key(path, &now) && same_key(locked, now)) {
            if (!exclusive) {
                unlock_directory(directory);
                directory = nullptr;
            }
            *lock = held(h, directory, locked);
            return *lock ? FileError::none : FileError::no_memory;
        }
        CloseHandle(h);
    }
}

bool fs_lock_is_on(const FileLock* lock, const File* f) {
    FileKey key;
    return lock && file_key(f, &key) && same_key(lock->key, key);
}

void fs_unlock(FileLock* lock) {
    if (!lock) return;
    for (FileLock** p = &g_locks; *p; p = &(*p)->next) {
        if (*p == lock) {
            *p = lock->next;
            break;
        }
    }
    if (lock->file != INVALID_HANDLE_VALUE) CloseHandle(lock->file);
    unlock_directory(lock->directory);
    delete lock;
}

namespace win {

void release_file_lock(const wchar_t* target) {
    if (!g_locks) return;
    HANDLE h = open_to_ask(target);
    if (h == INVALID_HANDLE_VALUE) return;
    FileKey key;
    bool keyed = key_of(h, &key);
    CloseHandle(h);
    if (!keyed) return;
    for (FileLock* l = g_locks; l; l = l->next) {
        if (l->directory && l->file != INVALID_HANDLE_VALUE && same_key(l->key, key)) {
            CloseHandle(l->file);
            l->file = INVALID_HANDLE_VALUE;
        }
    }
}

}  // namespace win

bool fs_free_bytes(const char* dir, uint64_t* free_bytes) {
    win::WideName name(dir && *dir ? dir : ".");
    ULARGE_INTEGER available;
    if (!name.ok() || !GetDiskFreeSpaceExW(name.get(), &available, nullptr, nullptr)) return false;
    *free_bytes = available.QuadPart;
    return true;
}

void fs_look_again() {}

bool fs_make_directory(const char* path) {
    win::WideName name(path);
    return name.ok() && !win::is_device_name(path) && CreateDirectoryW(name.get(), nullptr) != 0;
}

// A directory read through its handle, a buffer of entries at a time, each
// with its index on the volume (FileIdBothDirectoryInfo), so that an entry's
// key costs no open of its own.
struct DirScan {
    HANDLE dir = INVALID_HANDLE_VALUE;
    DWORD volume = 0;                   // the serial number of its volume, for the keys
    wchar_t path[win::MAX_WIDE_NAME];   // its name, which a directory below it extends
    bool started = false;               // the first buffer was asked for
    bool ended = false;                 // the system said there are no more
    DWORD at = 0;                       // where the next entry starts in entries
    DWORD held = 0;                     // bytes of entries held (0: none)
    alignas(8) unsigned char entries[16384];
};

namespace {

DirScan* scan_of(const wchar_t* path) {
    size_t n = std::wcslen(path);
    if (n + 1 > win::MAX_WIDE_NAME) return nullptr;
    // Not through a link: a reparse point is opened as itself, and refused.
    HANDLE h = CreateFileW(path, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES, win::SHARE_ALL, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info) || !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        CloseHandle(h);
        return nullptr;
    }
    DirScan* scan = new (std::nothrow) DirScan;
    if (!scan) {
        CloseHandle(h);
        return nullptr;
    }
    scan->dir = h;
    scan->volume = info.dwVolumeSerialNumber;
    std::wmemcpy(scan->path, path, n + 1);
    return scan;
}

}  // namespace

DirScan* fs_open_scan(const char* dir) {
    win::WideName name(dir && *dir ? dir : ".");
    return name.ok() ? scan_of(name.get()) : nullptr;
}

DirScan* fs_open_subscan(DirScan* scan, const char* name) {
    win::WideName part(name);
    if (!part.ok()) return nullptr;
    wchar_t path[win::MAX_WIDE_NAME];
    size_t n = std::wcslen(scan->path);
    size_t m = std::wcslen(part.get());
    if (n + 1 + m + 1 > win::MAX_WIDE_NAME) return nullptr;
    std::wmemcpy(path, scan->path, n);
    if (n > 0 && path[n - 1] != L'\\' && path[n - 1] != L'/' && path[n - 1] != L':') path[n++] = L'\\';
    std::wmemcpy(path + n, part.get(), m + 1);
    return scan_of(path);
}

bool fs_next_entry(DirScan* scan, DirItem* item, bool* failed) {
    *failed = false;
    for (;;) {
        if (scan->held == 0) {
            if (scan->ended) return false;
            FILE_INFO_BY_HANDLE_CLASS kind = scan->started ? FileIdBothDirectoryInfo : FileIdBothDirectoryRestartInfo;
            scan->started = true;
            if (!GetFileInformationByHandleEx(scan->dir, kind, scan->entries, sizeof scan->entries)) {
                scan->ended = true;
                *failed = GetLastError() != ERROR_NO_MORE_FILES;
                return false;
            }
            scan->held = sizeof scan->entries;
            scan->at = 0;
        }
        const auto* e = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(scan->entries + scan->at);
        if (e->NextEntryOffset == 0) {
            scan->held = 0;
        } else {
            scan->at += e->NextEntryOffset;
        }
        int units = static_cast<int>(e->FileNameLength / sizeof(wchar_t));
        if ((units == 1 && e->FileName[0] == L'.') || (units == 2 && e->FileName[0] == L'.' && e->FileName[1] == L'.')) {
            continue;
        }
        *item = DirItem{};
        bool whole = win::to_utf8(e->FileName, units, item->name, sizeof item->name) >= 0;
        const uint64_t id = static_cast<uint64_t>(e->FileId.QuadPart);
        win::make_key(scan->volume, static_cast<DWORD>(id >> 32), static_cast<DWORD>(id), &item->key);
        // The read-only attribute stands for the mode.
        const bool folder = (e->FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        item->mode = folder ? 0755 : (e->FileAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0644;
        win::time_of(static_cast<uint64_t>(e->LastWriteTime.QuadPart), &item->mtime_s, &item->mtime_ns);
        if (!whole) {
            item->kind = EntryKind::other;
        } else if (e->FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
            item->kind = EntryKind::link;
        } else if (e->FileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            item->kind = EntryKind::directory;
        } else if (e->FileAttributes & FILE_ATTRIBUTE_DEVICE) {
            item->kind = EntryKind::other;
        } else {
            item->kind = EntryKind::file;
            item->size_bytes = static_cast<uint64_t>(e->EndOfFile.QuadPart);
        }
        return true;
    }
}

bool fs_scan_entry(DirScan* scan, const char* name, DirItem* item) {
    // The folder's listing is read again from its start.
    scan->started = false;
    scan->ended = false;
    scan->held = 0;
    bool failed = false;
    while (fs_next_entry(scan, item, &failed)) {
        if (std::strcmp(item->name, name) == 0) return true;
    }
    return false;
}

LinkTarget fs_scan_link(DirScan*, const char*, char*, uint16_t) { return LinkTarget::not_kept; }

namespace {

// The file at path opened for reading as the walk saw it (key). The folders
// are reached by the path here; the file must still be the one the walk
// saw, and no link.
File* open_as_walked(const char* path, const FileKey& key, FileError* err) {
    File* f = file_open(path, OpenMode::read, open_no_follow | open_as_spelt, err);
    FileKey now;
    if (!f && *err == FileError::is_link) *err = FileError::changed;
    if (f && (!file_key(f, &now) || !same_key(now, key))) {
        file_close(f);
        *err = FileError::changed;
        return nullptr;
    }
    return f;
}

}  // namespace

File* fs_open_scanned(DirScan* scan, const DirItem& item, FileError* err) {
    FileError ignored;
    if (!err) err = &ignored;
    char path[3 * win::MAX_WIDE_NAME];
    int n = win::to_utf8(scan->path, -1, path, sizeof path);
    size_t m = std::strlen(item.name);
    if (n < 0 || static_cast<size_t>(n) + 1 + m + 1 > sizeof path) {
        *err = FileError::not_found;
        return nullptr;
    }
    if (n > 0 && path[n - 1] != '\\' && path[n - 1] != '/' && path[n - 1] != ':') path[n++] = '\\';
    std::memcpy(path + n, item.name, m + 1);
    return open_as_walked(path, item.key, err);
}

File* fs_open_walked(const char* path, uint32_t, const FileKey& key, FileError* err) {
    FileError ignored;
    return open_as_walked(path, key, err ? err : &ignored);
}

void fs_close_scan(DirScan* scan) {
    if (!scan) return;
    CloseHandle(scan->dir);
    delete scan;
}

}  // namespace plat
