// The whole-file write of whole_file.h over the file and file-system
// services of either backend. Temporary names are "qbNNNNNN.$$$", numbered
// from 0 in the target's directory: a DOS name, and one that a run cut short
// leaves visibly unfinished.
#include "platform/whole_file.h"

#include <cstring>

#include "platform/filesys.h"

namespace plat {
namespace {

// Names tried before giving up: more leftovers than this from runs cut
// short mean something else is wrong.
constexpr uint16_t MAX_TEMP_TRIES = 1000;
constexpr uint16_t TEMP_DIGITS = 6;

// The length of target's directory part: a drive with its colon, then up to
// its last separator.
size_t directory_length(const char* target) {
    size_t dir = (target[0] != '\0' && target[1] == ':') ? 2 : 0;
    for (size_t i = 0; target[i] != '\0'; ++i) {
        if (target[i] == '\\' || target[i] == '/') dir = i + 1;
    }
    return dir;
}

// Writes the directory and the temporary name numbered n into out.
void temp_name(const char* target, size_t dir, uint16_t n, char* out) {
    std::memcpy(out, target, dir);
    char* p = out + dir;
    *p++ = 'q';
    *p++ = 'b';
    for (int i = TEMP_DIGITS - 1; i >= 0; --i) {
        p[i] = static_cast<char>('0' + n % 10u);
        n = static_cast<uint16_t>(n / 10u);
    }
    std::memcpy(p + TEMP_DIGITS, ".$$$", 5);
}

}  // namespace

bool is_whole_file_temp(const char* name) {
    if (name[0] != 'q' || name[1] != 'b') return false;
    for (uint16_t i = 0; i < TEMP_DIGITS; ++i) {
        if (name[2 + i] < '0' || name[2 + i] > '9') return false;
    }
    return std::strcmp(name + 2 + TEMP_DIGITS, ".$$$") == 0;
}

bool whole_file_begin(const char* target, WholeFile* w, FileError* err) {
    *w = WholeFile{};
    *err = FileError::none;
    FileStatus st;
    if (fs_status(target, &st) && (st.is_directory || st.read_only)) {
        *err = FileError::access;
        return false;
    }
    size_t dir = directory_length(target);
    if (dir + 2 + TEMP_DIGITS + 5 > sizeof w->temp_name) {
        *err = FileError::not_found;
        return false;
    }
    for (uint16_t n = 0; n < MAX_TEMP_TRIES; ++n) {
        temp_name(target, dir, n, w->temp_name);
        w->file = file_open(w->temp_name, OpenMode::create_new, open_track, err);
        if (w->file) return true;
        if (*err != FileError::exists) return false;
    }
    return false;
}

bool whole_file_commit(WholeFile* w, const char* target, FileError* err) {
    *err = FileError::none;
    bool written = file_flush(w->file);
    if (!written) *err = file_error(w->file);
    bool closed = file_close(w->file);
    w->file = nullptr;
    if (written && !closed) *err = FileError::io;
    // The rename or the removal untracks the temporary name (interrupt.h).
    if (written && closed && fs_replace(w->temp_name, target)) return true;
    if (*err == FileError::none) *err = FileError::io;
    fs_remove(w->temp_name);
    return false;
}

void whole_file_abandon(WholeFile* w) {
    if (!w->file) return;
    file_close(w->file);
    w->file = nullptr;
    fs_remove(w->temp_name);
}

}  // namespace plat
