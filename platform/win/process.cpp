// Windows backend of the process services that quilbox and qbtool use. (The
// environment and the start in place serve tavik, which the Windows build
// does not have.)
#include "platform/process.h"

#include "platform/console.h"
#include "win.h"

namespace plat {

namespace {

// True when h is no open handle of this process: a standard handle the
// parent gave a number it did not hand on, which the next file this process
// opens could take.
bool not_open(HANDLE h) {
    if (!h || h == INVALID_HANDLE_VALUE) return true;
    SetLastError(NO_ERROR);
    return GetFileType(h) == FILE_TYPE_UNKNOWN && GetLastError() == ERROR_INVALID_HANDLE;
}

}  // namespace

// A standard handle that is not open is put on NUL before anything else is
// opened, so that no file of the run is ever taken for it.
void proc_start() {
    const DWORD WHICH[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    for (DWORD which : WHICH) {
        if (!not_open(GetStdHandle(which))) continue;
        HANDLE nul = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
        if (nul != INVALID_HANDLE_VALUE) SetStdHandle(which, nul);
    }
}

void proc_exit(int code) {
    con_flush(Stream::out);
    con_flush(Stream::err);
    ExitProcess(static_cast<UINT>(code));
}

// The programs give no command to cmd.exe: what the host copies itself (the
// quick update's backup copy), it copies itself here too.
bool proc_copy_by_interpreter(const char*, const char*) { return false; }

}  // namespace plat
