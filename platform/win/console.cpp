// Windows backend of the console: the standard handles with a small output
// buffer per stream. The programs' text is UTF-8; a stream that is a console
// gets it as the console's own characters (WriteConsoleW) at the end of each
// message, so that progress appears as the work happens; a redirected one
// gets the bytes as they are when its buffer fills, on flush and at exit.
#include "platform/console.h"

#include <cstring>

#include "../common/console_input.h"
#include "win.h"

namespace plat {
namespace {

struct OutBuf {
    DWORD which;          // STD_OUTPUT_HANDLE or STD_ERROR_HANDLE
    int console = -1;     // -1 until the handle is looked at, then 1 for a console, 0 otherwise
    HANDLE h = nullptr;   // when looked at
    size_t len = 0;
    char data[4096];
};

OutBuf g_out{STD_OUTPUT_HANDLE, -1, nullptr, 0, {}};
OutBuf g_err{STD_ERROR_HANDLE, -1, nullptr, 0, {}};

bool to_console(OutBuf& b) {
    if (b.console < 0) {
        b.h = GetStdHandle(b.which);
        DWORD mode;
        b.console = (b.h && b.h != INVALID_HANDLE_VALUE && GetFileType(b.h) == FILE_TYPE_CHAR &&
                     GetConsoleMode(b.h, &mode))
                        ? 1
                        : 0;
    }
    return b.console == 1;
}

OutBuf& buf_of(Stream s) { return s == Stream::out ? g_out : g_err; }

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

void write_handle(OutBuf& b, const char* p, size_t n) {
    if (n == 0) return;
    if (to_console(b)) {
        write_console(b.h, p, n);
        return;
    }
    while (n > 0) {
        DWORD done = 0;
        // Output errors are not reported (a reader that closed its pipe).
        if (!WriteFile(b.h, p, static_cast<DWORD>(n), &done, nullptr) || done == 0) return;
        p += done;
        n -= done;
    }
}

void flush_buf(OutBuf& b) {
    write_handle(b, b.data, b.len);
    b.len = 0;
}

// Whatever is still buffered goes out when the program ends normally.
struct FlushAtExit {
    ~FlushAtExit() {
        flush_buf(g_out);
        flush_buf(g_err);
    }
} g_flush_at_exit;

// Standard input, read through a buffer of our own.
char g_in[4096];
size_t g_in_len = 0;
size_t g_in_pos = 0;
bool g_in_eof = false;

}  // namespace

int con_next_input_byte() {
    if (g_in_pos == g_in_len) {
        if (g_in_eof) return -1;
        DWORD got = 0;
        HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
        if (!in || in == INVALID_HANDLE_VALUE || !ReadFile(in, g_in, sizeof g_in, &got, nullptr) || got == 0) {
            g_in_eof = true;
            return -1;
        }
        g_in_len = got;
        g_in_pos = 0;
    }
    return static_cast<unsigned char>(g_in[g_in_pos++]);
}

void con_write(Stream s, const char* bytes, size_t n) {
    OutBuf& b = buf_of(s);
    // Standard error and standard output keep their relative order when both
    // go to one place: whatever is pending on the other stream goes first.
    OutBuf& other = s == Stream::out ? g_err : g_out;
    if (other.len) flush_buf(other);
    if (b.len + n > sizeof b.data) {
        flush_buf(b);
        if (n > sizeof b.data) {
            write_handle(b, bytes, n);
            return;
        }
    }
    std::memcpy(b.data + b.len, bytes, n);
    b.len += n;
    if (to_console(b)) flush_buf(b);
}

bool con_write_data(Stream s, FarBytes bytes, uint16_t n) {
    flush_buf(g_err);
    flush_buf(g_out);
    OutBuf& b = buf_of(s);
    to_console(b);
    const uint8_t* p = bytes.host_ptr();
    while (n > 0) {
        DWORD done = 0;
        if (!WriteFile(b.h, p, n, &done, nullptr) || done == 0) return false;
        p += done;
        n = static_cast<uint16_t>(n - done);
    }
    return true;
}

void con_flush(Stream s) { flush_buf(buf_of(s)); }

bool con_is_terminal(Stream s) { return to_console(buf_of(s)); }

}  // namespace plat
