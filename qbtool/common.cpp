// What the subcommands share: opening an archive, messages, and the forms in
// which names and numbers are printed.
#include <cstdarg>
#include <cstring>

#include "archive/names/archive_name.h"
#include "platform/format.h"
#include "tool.h"

namespace qbt {

// Gives the subcommands their common ground: error lines in one form, an archive opened under a
// lock, a walk over old-layout members, and text and numbers made fit to print. A run takes the
// lock, opens the file and learns its layout and length, all kept in one OpenArchive that
// close_archive later empties. The old-layout scan borrows that open file and its length, so it
// must end before the archive is closed. Messages, including those of the reporter, pass through
// complain, which cuts them to a 512-byte buffer. The formatting helpers write into buffers their
// callers own.
void complain(const char* command, const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    plat::fmt_vformat(text, sizeof text, format, args);
    va_end(args);
    plat::con_printf(plat::Stream::err, "qbtool %s: %s\n", command, text);
}

void ToolReporter::report(qb::Event e, va_list args) {
    using qb::Event;
    const char* text = nullptr;
    switch (e) {
    case Event::backup_not_renamed: text = "cannot rename %s to %s; it is as it was"; break;
    case Event::left_as_it_was: text = "%s; %s is as it was"; break;
    case Event::not_installed: text = "cannot put the new archive in place; %s is as it was"; break;
    case Event::not_installed_moved:
        text = "cannot put the new archive in place; the old one is %s, the new one %s";
        break;
    // Events without a text here print nothing.
    default: return;
    }
    char line[512];
    plat::fmt_vformat(line, sizeof line, text, args);
    // The finished line goes in as an argument, not as the format, so a percent sign in a file
    // name is not taken for a conversion.
    complain(command, "%s", line);
}

bool lock_archive(const char* command, const char* path, plat::LockKind kind, plat::FileLock** lock) {
    bool waited = false;
    plat::FileError locked = plat::fs_lock(path, kind, lock, &waited);
    if (locked == plat::FileError::no_memory) {
        complain(command, "not enough memory to open %s", path);
        return false;
    }
    if (locked != plat::FileError::none) {
        complain(command, "%s cannot be locked against runs that change it", path);
        return false;
    }
    // The note about waiting is for a person watching; with standard error redirected it is left
    // out and the lock is still held.
    if (waited && plat::con_is_terminal(plat::Stream::err)) {
        complain(command, "waited for another run to finish with %s", path);
    }
    return true;
}

bool open_archive(const char* command, const char* arg, OpenArchive* a) {
    if (!qb::set_archive_path(arg, &a->names)) {
        complain(command, "the archive name %s is longer than %d characters", arg, qb::MAX_PATH_CHARS);
        return false;
    }
    // The lock is taken before the file is opened, so the layout and length read below belong to
    // an archive held against runs that change it.
    if (!lock_archive(command, a->names.path, plat::LockKind::shared, &a->lock)) return false;
    plat::FileError err = plat::FileError::none;
    a->file = plat::file_open(a->names.path, plat::OpenMode::read, plat::open_default, &err);
    if (!a->file) {
        if (err == plat::FileError::not_regular) {
            complain(command, "%s is not an archive (not a regular file)", a->names.path);
        } else {
            complain(command, "cannot open %s: %s", a->names.path,
                     err == plat::FileError::not_found ? "no such file" : "access refused");
        }
        // From here on the lock is held, so each failure has to go through close_archive to let it
        // go.
        close_archive(a);
        return false;
    }
    a->layout = qb::detect_layout(a->file, &a->tail_fill);
    if (a->layout == qb::Layout::not_archive || !plat::file_length(a->file, &a->length)) {
        // A read that failed says nothing of what the file is.
        if (plat::file_error(a->file) != plat::FileError::none) {
            complain(command, "%s cannot be read", a->names.path);
        } else {
            complain(command, "%s is not an archive", a->names.path);
        }
        close_archive(a);
        return false;
    }
    return true;
}

// The file is closed before the lock is released, so the archive is never open here without its
// lock.
void close_archive(OpenArchive* a) {
    plat::file_close(a->file);
    a->file = nullptr;
    plat::fs_unlock(a->lock);
    a->lock = nullptr;
}

void old_scan_begin(OpenArchive* a, OldScan* s) {
    s->reader = qb::TextReader{a->file};
    s->length = a->length;
    // The scan reads headers from byte 0, wherever earlier reads such as the layout check left the
    // position.
    plat::file_seek_set(a->file, 0);
}

OldStep old_scan_next(OldScan* s, OldItem* item) {
    *item = OldItem{};
    switch (qb::read_old_header(&s->reader, &item->m, &item->damage)) {
    case qb::OldHeader::end: return OldStep::end;
    case qb::OldHeader::damaged: return OldStep::damaged;
    case qb::OldHeader::member: break;
    }
    uint32_t at = 0;
    // The position is tested against the length first, so the subtraction cannot wrap. In a file
    // of 1000 bytes with data starting at 900, a member of 100 bytes passes and one of 101 is
    // damaged. The seek then skips the data, leaving the file at the next header for the next
    // call.
    if (!plat::file_tell(s->reader.f, &at) || at > s->length || item->m.length > s->length - at ||
        !plat::file_seek_cur(s->reader.f, static_cast<int32_t>(item->m.length))) {
        item->damage = "its bytes run past the end of the file";
        return OldStep::damaged;
    }
    item->offset = at;
    return OldStep::member;
}

namespace {

const char HEX[] = "0123456789abcdef";

// Copies at most limit bytes of text into out (cap bytes, at least 5), each
// control byte, 0x7F, the backslash and, when high is set, every byte from
// 0x80 up written as \xNN; stops where the next form would not fit.
void escape_into(const char* text, size_t limit, bool high, char* out, size_t cap) {
    size_t n = 0;
    for (size_t i = 0; text[i] && i < limit; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F || c == '\\' || (high && c >= 0x80)) {
            // Room for four characters and the closing null, so a form is never cut in half. With
            // cap 10, a second form at n = 4 fits and a third at n = 8 does not.
            if (n + 5 > cap) break;
            out[n++] = '\\';
            out[n++] = 'x';
            out[n++] = HEX[c >> 4];
            out[n++] = HEX[c & 15];
        } else {
            if (n + 2 > cap) break;
            out[n++] = static_cast<char>(c);
        }
    }
    out[n] = '\0';
}

}  // namespace

const char* shown_name(const char* name, char* out) {
    if (!*name) {
        std::memcpy(out, "(empty name)", 13);
    } else {
        escape_into(name, qb::ENTRY_NAME_BYTES, true, out, SHOWN_NAME_CHARS);
    }
    return out;
}

const char* shown_path(const char* path, char* out, size_t cap) {
    // The largest size_t serves as no limit, so only cap cuts a path; bytes from 0x80 up pass
    // unchanged.
    escape_into(path, static_cast<size_t>(-1), false, out, cap);
    return out;
}

bool is_utf8(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // The bytes after the first, and the bounds of the second, by the first.
        size_t more = c < 0x80                 ? 0
                      : c >= 0xC2 && c <= 0xDF ? 1
                      : c >= 0xE0 && c <= 0xEF ? 2
                      : c >= 0xF0 && c <= 0xF4 ? 3
                                               : 4;
        // Refuses a byte that cannot start a sequence, and a sequence the text ends too soon for:
        // E2 82 at the end has two bytes left but needs three.
        if (more == 4 || more >= text.size() - i) return false;
        // The narrower second-byte bounds shut out overlong forms (E0, F0), surrogates (ED) and
        // values above U+10FFFF (F4).
        unsigned char lo = c == 0xE0 ? 0xA0 : c == 0xF0 ? 0x90 : 0x80;
        unsigned char hi = c == 0xED ? 0x9F : c == 0xF4 ? 0x8F : 0xBF;
        for (size_t k = 1; k <= more; ++k) {
            unsigned char b = static_cast<unsigned char>(text[i + k]);
            if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF)) return false;
        }
        i += more + 1;
    }
    return true;
}

void print_json_text(const char* key, std::string_view text) {
    bool utf8 = is_utf8(text);
    plat::con_printf(plat::Stream::out, "\"%s\":\"", key);
    char out[128];
    size_t n = 0;
    for (unsigned char c : text) {
        // Six is the longest form one byte can take, so the buffer is flushed before any byte that
        // might not fit.
        if (n + 6 > sizeof out) {
            plat::con_write(plat::Stream::out, out, n);
            n = 0;
        }
        if (c == '"' || c == '\\') {
            out[n++] = '\\';
            out[n++] = static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F || (c >= 0x80 && !utf8)) {
            std::memcpy(out + n, "\\u00", 4);
            n += 4;
            out[n++] = HEX[c >> 4];
            out[n++] = HEX[c & 15];
        } else {
            out[n++] = static_cast<char>(c);
        }
    }
    plat::con_write(plat::Stream::out, out, n);
    plat::con_printf(plat::Stream::out, "\",\"%s_encoding\":\"%s\"", key, utf8 ? "utf-8" : "bytes");
}

// The digits are gathered last first, then written back with a comma wherever a multiple of three
// remains: 1234567 becomes 1,234,567. The largest value needs 14 bytes in out, the null included.
const char* grouped(uint32_t v, char* out) {
    char digits[12];
    size_t n = 0;
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v);
    size_t k = 0;
    while (n > 0) {
        out[k++] = digits[--n];
        if (n > 0 && n % 3 == 0) out[k++] = ',';
    }
    out[k] = '\0';
    return out;
}

int32_t saved_percent(uint32_t length, uint32_t stored) {
    if (length == 0) return 0;
    // Both scaled down until a hundredfold fits 32 bits.
    while (length > 0x00FFFFFF || stored > 0x00FFFFFF) {
        length >>= 8;
        stored >>= 8;
    }
    // Scaling can bring a small length to zero: 200 against a stored 0x01000000 becomes 0 against
    // 0x10000, which would divide by zero below.
    if (length == 0) return 0;
    if (stored <= length) return static_cast<int32_t>((length - stored) * 100 / length);
    // A member that grew gives a negative figure: length 100 stored as 150 is -50. Both divisions
    // drop the fraction, so 300 stored as 100 is 66.
    return -static_cast<int32_t>((stored - length) * 100 / length);
}

bool named_nothing(const Args& a, const bool* matched, const char* what, const char* archive) {
    bool any = false;
    // Operand 0 is the archive, so the names start at 1. The loop goes on after a miss, so each
    // unmatched name gets its own line.
    for (uint16_t k = 1; k < a.count; ++k) {
        if (matched[k]) continue;
        complain(a.command, "%s: no such %s in %s", a.operand[k], what, archive);
        any = true;
    }
    return any;
}

const char* not_opened_after_walk(plat::FileError err) {
    return err == plat::FileError::changed     ? "changed after the walk; left out"
           : err == plat::FileError::not_found ? "gone before it was read; left out"
                                               : "cannot be read; left out";
}

bool join_path(char* out, const char* dir, const char* name) {
    size_t d = std::strlen(dir);
    size_t n = std::strlen(name);
    // No separator is added after an empty folder, an existing separator or a drive's colon: "C:"
    // and "A.TXT" give "C:A.TXT".
    bool sep = d > 0 && dir[d - 1] != '/' && dir[d - 1] != '\\' && dir[d - 1] != ':';
    // Checked before anything is copied, so out is untouched on failure; it must hold PATH_CHARS
    // bytes, the null counted.
    if (d + (sep ? 1 : 0) + n + 1 > PATH_CHARS) return false;
    std::memcpy(out, dir, d);
    if (sep) out[d++] = '/';
    std::memcpy(out + d, name, n + 1);
    return true;
}

}  // namespace qbt
