// Windows backend of the console: the standard handles under the buffered
// console (flat/buffered_console.cpp). The programs' text is UTF-8; a
// stream that is a console gets it as the console's own characters
// (WriteConsoleW), a redirected one gets the bytes as they are.
#include "../flat/console_device.h"
#include "win.h"

namespace plat {
namespace {

struct Handle {
    DWORD which;         // STD_OUTPUT_HANDLE or STD_ERROR_HANDLE
    int console = -1;    // -1 until the handle is looked at, then 1 for a console, 0 otherwise
    HANDLE h = nullptr;  // when looked at
};

Handle g_out{STD_OUTPUT_HANDLE, -1, nullptr};
Handle g_err{STD_ERROR_HANDLE, -1, nullptr};

Handle& handle_of(Stream s) {
    Handle& o = s == Stream::out ? g_out : g_err;
    if (o.console < 0) {
        o.h = GetStdHandle(o.which);
        DWORD mode;
        o.console =
            (o.h && o.h != INVALID_HANDLE_VALUE && GetFileType(o.h) == FILE_TYPE_CHAR && GetConsoleMode(o.h, &mode))
                ? 1
                : 0;
    }
    return o;
}

// The UTF-8 bytes on a console, as UTF-16; a sequence cut at the end of the
// buffer would come out wrong, but messages end in whole characters.
void write_console(HANDLE h, const char* p, size_t n) {
    wchar_t wide[4096];
    while (n > 0) {
        size_t take = n < sizeof wide / sizeof wide[0] ? n : sizeof wide / sizeof wide[0];
        // Not within a character: back to the start of the last one.
        if (take < n) {
            while (take > 0 && (static_cast<unsigned char>(p[take]) & 0xC0) == 0x80) --take;
        }
        int units = MultiByteToWideChar(CP_UTF8, 0, p, static_cast<int>(take), wide, sizeof wide / sizeof wide[0]);
        DWORD done;
        if (units > 0) WriteConsoleW(h, wide, static_cast<DWORD>(units), &done, nullptr);
        p += take;
        n -= take;
    }
}

}  // namespace

namespace common {

bool con_put_bytes(Stream s, const char* p, size_t n) {
    HANDLE h = handle_of(s).h;
    while (n > 0) {
        DWORD done = 0;
        if (!WriteFile(h, p, static_cast<DWORD>(n), &done, nullptr) || done == 0) return false;
        p += done;
        n -= done;
    }
    return true;
}

void con_put_text(Stream s, const char* p, size_t n) {
    Handle& o = handle_of(s);
    if (o.console == 1) {
        write_console(o.h, p, n);
    } else {
        con_put_bytes(s, p, n);  // output errors are not reported (a reader that closed its pipe)
    }
}

bool con_to_terminal(Stream s) { return handle_of(s).console == 1; }

size_t con_read_input(char* buf, size_t cap) {
    DWORD got = 0;
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    if (!in || in == INVALID_HANDLE_VALUE || !ReadFile(in, buf, static_cast<DWORD>(cap), &got, nullptr)) return 0;
    return got;
}

}  // namespace common

}  // namespace plat
