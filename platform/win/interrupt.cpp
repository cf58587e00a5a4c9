// Windows backend of interrupt.h. Ctrl-C and Ctrl-Break (130, as SIGINT on
// the host), a closed console window (129, as SIGHUP) and the end of the
// session (143, as SIGTERM) reach the program as calls of a console control
// handler on a thread of their own, while the program's threads go on. The
// handler takes the one lock that every change of the tracked names and
// every rename or removal of a tracked file holds, so that it sees each of
// them done or not begun; it then removes the files still tracked, writes the
// line and ends the process.
#include "platform/interrupt.h"

#include <cstring>

#include "win.h"

namespace plat {
namespace {

struct Tracked {
    bool used = false;
    char given[win::MAX_WIDE_NAME * 3];  // the name as the caller gave it, to untrack by
    wchar_t full[win::MAX_WIDE_NAME];    // the full path the handler removes
};

CRITICAL_SECTION g_lock;  // held by StopsHeld; taken by the handler before it acts
INIT_ONCE g_once = INIT_ONCE_STATIC_INIT;
Tracked g_tracked[INTERRUPT_TRACKED];
char g_line[INTERRUPT_LINE_BYTES];
DWORD g_line_bytes = 0;
volatile LONG g_stopping = 0;
bool g_held = false;  // interrupt_hold: the run is not stopped any more

UINT exit_code_of(DWORD event) {
    switch (event) {
    case CTRL_CLOSE_EVENT: return 128 + 1;
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: return 128 + 15;
    default: return 128 + 2;
    }
}

BOOL WINAPI on_stop(DWORD event) {
    UINT code = exit_code_of(event);
    // A second stop while the first one cleans up ends the process at once.
    if (InterlockedExchange(&g_stopping, 1) != 0) TerminateProcess(GetCurrentProcess(), code);
    EnterCriticalSection(&g_lock);
    if (g_held) {
        // Handled: the run puts its result in place and ends as it would.
        LeaveCriticalSection(&g_lock);
        return TRUE;
    }
    for (Tracked& t : g_tracked) {
        if (t.used) DeleteFileW(t.full);
    }
    DWORD done;
    if (g_line_bytes > 0) WriteFile(GetStdHandle(STD_ERROR_HANDLE), g_line, g_line_bytes, &done, nullptr);
    TerminateProcess(GetCurrentProcess(), code);
    return TRUE;
}

BOOL CALLBACK make_lock(INIT_ONCE*, void*, void**) {
    InitializeCriticalSection(&g_lock);
    return TRUE;
}

// The handler is set by the first name tracked or line set.
bool g_handler_set = false;

void set_handler() {
    if (g_handler_set) return;
    g_handler_set = true;
    SetConsoleCtrlHandler(on_stop, TRUE);
}

}  // namespace

namespace win {

StopsHeld::StopsHeld() {
    InitOnceExecuteOnce(&g_once, make_lock, nullptr, nullptr);
    EnterCriticalSection(&g_lock);
}

StopsHeld::~StopsHeld() { LeaveCriticalSection(&g_lock); }

}  // namespace win

void interrupt_track(const char* path) {
    win::StopsHeld held;
    set_handler();
    size_t n = std::strlen(path);
    win::WideName name(path);
    if (!name.ok() || n >= sizeof g_tracked[0].given) return;
    for (Tracked& t : g_tracked) {
        if (t.used) continue;
        DWORD len = GetFullPathNameW(name.get(), win::MAX_WIDE_NAME, t.full, nullptr);
        if (len == 0 || len >= win::MAX_WIDE_NAME) return;
        std::memcpy(t.given, path, n + 1);
        t.used = true;
        return;
    }
}

void interrupt_untrack(const char* path) {
    win::StopsHeld held;
    for (Tracked& t : g_tracked) {
        if (t.used && std::strcmp(t.given, path) == 0) {
            t.used = false;
            return;
        }
    }
}

void interrupt_set_line(const char* line) {
    win::StopsHeld held;
    set_handler();
    size_t n = line ? strnlen(line, INTERRUPT_LINE_BYTES - 1) : 0;
    std::memcpy(g_line, line ? line : "", n);
    g_line_bytes = static_cast<DWORD>(n);
}

void interrupt_hold() {
    win::StopsHeld held;
    g_held = true;
}

}  // namespace plat
