// The whole-file write of whole_file.h by name, over the file and
// file-system services of either backend, under the temporary names of
// temp_names.h.
#include "platform/whole_file.h"

#include <cstring>

#include "platform/filesys.h"
#include "platform/tree.h"
#include "temp_names.h"

namespace plat {
namespace {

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

}  // namespace

void common::write_temp_name(uint16_t n, char* out) {
    *out++ = 'q';
    *out++ = 'b';
    for (int i = TEMP_DIGITS - 1; i >= 0; --i) {
        out[i] = static_cast<char>('0' + n % 10u);
        n = static_cast<uint16_t>(n / 10u);
    }
    std::memcpy(out + TEMP_DIGITS, ".$$$", 5);
}

File* common::open_temp(char* path, size_t dir, FileError* err) {
    for (uint16_t n = 0; n < MAX_TEMP_TRIES; ++n) {
        write_temp_name(n, path + dir);
        File* f = file_open(path, OpenMode::create_new, open_track, err);
        if (f || *err != FileError::exists) return f;
    }
    return nullptr;
}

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
    if (dir + common::TEMP_NAME_BYTES > sizeof w->temp_name) {
        *err = FileError::not_found;
        return false;
    }
    std::memcpy(w->temp_name, target, dir);
    w->file = common::open_temp(w->temp_name, dir, err);
    return w->file != nullptr;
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
    if (!w->folder) {
        fs_remove(w->temp_name);
    } else if (w->temp_name[0] != '\0') {
        folder_remove(w->folder, w->temp_name);
    }
}

}  // namespace plat
