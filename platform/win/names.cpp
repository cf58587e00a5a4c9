// Names between the programs (UTF-8) and the system (UTF-16), and the device
// names that no file of the programs may take.
#include <cwchar>

#include "win.h"

namespace plat::win {

WideName::WideName(const char* utf8) {
    text_[0] = L'\0';
    // The length -1 converts the terminator too, so it must fit as well: 259 units pass, 260 fail.
    // An empty name yields n = 1 and is ok.
    int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, text_, static_cast<int>(MAX_WIDE_NAME));
    ok_ = n > 0;
    if (!ok_) text_[0] = L'\0';
}

int to_utf8(const wchar_t* wide, int n, char* out, size_t cap) {
    int len = n < 0 ? static_cast<int>(wcslen(wide)) : n;
    // One byte of cap is kept for the terminator. cap must be at least 2, since a size of 0 makes
    // the call return the needed length and write nothing.
    int got = WideCharToMultiByte(CP_UTF8, 0, wide, len, out, static_cast<int>(cap) - 1, nullptr, nullptr);
    // Empty text also returns 0, so len tells it from a failure.
    if (got > 0 || len == 0) {
        out[got] = '\0';
        return got;
    }
    // Too long: as many whole characters as fit.
    while (len > 0) {
        --len;
        // A cut before a low surrogate would leave its high half alone: with a pair at units 4 and
        // 5, len goes from 6 to 5, then to 4.
        if (len > 0 && IS_LOW_SURROGATE(wide[len])) --len;
        got = WideCharToMultiByte(CP_UTF8, 0, wide, len, out, static_cast<int>(cap) - 1, nullptr, nullptr);
        if (got > 0) break;
    }
    out[got > 0 ? got : 0] = '\0';
    return -1;
}

bool is_device_name(const char* utf8) {
    const char* last = utf8;
    for (const char* p = utf8; *p; ++p) {
        // A colon ends a part too, so "C:nul" is checked as "nul".
        if (*p == '\\' || *p == '/' || *p == ':') last = p + 1;
    }
    return is_device_name_of(last, device_of_windows);
}

// Call it right after the failure, before another system call replaces the last error.
FileError error_from_last() {
    switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_DRIVE:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_DIRECTORY: return FileError::not_found;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
    case ERROR_SHARING_VIOLATION: return FileError::access;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return FileError::no_space;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return FileError::exists;
    case ERROR_LOCK_VIOLATION: return FileError::locked;
    default: return FileError::io;
    }
}

void make_key(DWORD volume, DWORD index_high, DWORD index_low, FileKey* key) {
    // Keys match only if built in this order, so key_of goes through here too.
    const DWORD parts[3] = {volume, index_high, index_low};
    std::memcpy(key->bytes, parts, sizeof parts);
    key->length = sizeof parts;
}

bool key_of(HANDLE h, FileKey* key) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info)) return false;
    make_key(info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow, key);
    return true;
}

bool lock_handle(HANDLE h, bool exclusive, bool* waited) {
    OVERLAPPED at = {};
    at.OffsetHigh = LOCK_OFFSET_HIGH;
    const DWORD kind = exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0;
    // Tried without waiting first, so that *waited is set before the call that blocks; otherwise
    // *waited is left as the caller set it.
    if (LockFileEx(h, kind | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) return true;
    if (GetLastError() != ERROR_LOCK_VIOLATION && GetLastError() != ERROR_IO_PENDING) return false;
    *waited = true;
    // The failed try may have written status into the structure, so it starts afresh with the same
    // offset.
    at = OVERLAPPED{};
    at.OffsetHigh = LOCK_OFFSET_HIGH;
    return LockFileEx(h, kind, 0, 1, 0, &at) != 0;
}

}  // namespace plat::win
