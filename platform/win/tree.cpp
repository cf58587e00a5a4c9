// Windows backend of what tree.h asks beyond the folders held by their path
// (common/named_folder.cpp): the folders' records, the stamps, and no
// links, which the programs neither follow nor make here.
#include "platform/tree.h"

#include <new>

#include "../common/named_folder.h"
#include "win.h"

namespace plat {
namespace {

// FILETIME counts 100 ns from 1601-01-01; this many seconds lie between then
// and 1970-01-01.
constexpr uint64_t SECONDS_1601_TO_1970 = 11644473600u;
constexpr uint64_t TICKS_PER_SECOND = 10000000u;

// Opens the entry path to set its attributes, the entry itself even when it
// is a link or a folder.
HANDLE open_to_stamp(const char* path) {
    win::WideName name(path);
    if (!name.ok()) return INVALID_HANDLE_VALUE;
    return CreateFileW(name.get(), FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, win::SHARE_ALL, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

bool stamp_path(const char* path, const Stamp& stamp, bool folder) {
    HANDLE h = open_to_stamp(path);
    if (h == INVALID_HANDLE_VALUE) return false;
    bool stamped = win::set_stamp(h, stamp, folder);
    CloseHandle(h);
    return stamped;
}

}  // namespace

void win::time_of(uint64_t ticks, int64_t* s, uint32_t* ns) {
    *s = static_cast<int64_t>(ticks / TICKS_PER_SECOND) - static_cast<int64_t>(SECONDS_1601_TO_1970);
    *ns = static_cast<uint32_t>(ticks % TICKS_PER_SECOND) * 100u;
}

uint64_t win::ticks_of(int64_t s, uint32_t ns) {
    return static_cast<uint64_t>(s + static_cast<int64_t>(SECONDS_1601_TO_1970)) * TICKS_PER_SECOND + ns / 100u;
}

bool win::set_stamp(HANDLE h, const Stamp& stamp, bool folder) {
    FILE_BASIC_INFO info;
    if (!GetFileInformationByHandleEx(h, FileBasicInfo, &info, sizeof info)) return false;
    info.LastWriteTime.QuadPart = static_cast<LONGLONG>(ticks_of(stamp.mtime_s, stamp.mtime_ns));
    if (!folder) {
        info.FileAttributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
        if ((stamp.mode & 0222) == 0) info.FileAttributes |= FILE_ATTRIBUTE_READONLY;
        // No attribute at all is read as "leave them as they are".
        if (info.FileAttributes == 0) info.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    }
    return SetFileInformationByHandle(h, FileBasicInfo, &info, sizeof info) != 0;
}

Folder* common::new_named_folder() { return new (std::nothrow) Folder; }

void common::free_named_folder(Folder* folder) { delete folder; }

bool common::is_link_entry(const char* path) {
    win::WideName name(path);
    if (!name.ok()) return false;
    DWORD attributes = GetFileAttributesW(name.get());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

bool common::remove_empty_folder(const char* path) {
    win::WideName name(path);
    return name.ok() && RemoveDirectoryW(name.get()) != 0;
}

bool folder_make_link(Folder*, const char*, const char*, FileError* err) {
    *err = FileError::unsupported;
    return false;
}

// Windows writes a folder's entries through with the renames that make them
// (fs_replace's MOVEFILE_WRITE_THROUGH); a folder has no handle to flush.
bool folder_sync(Folder*) { return true; }

bool folder_set_stamp(Folder* folder, const Stamp& stamp) {
    return stamp_path(folder->length == 0 ? "." : folder->path, stamp, true);
}

bool folder_set_entry_stamp(Folder* folder, const char* name, const Stamp& stamp) {
    char path[NAMED_PATH_BYTES];
    EntryKind kind;
    return common::join_in(folder, name, path) && folder_entry_kind(folder, name, &kind) &&
           stamp_path(path, stamp, kind == EntryKind::directory);
}

}  // namespace plat
