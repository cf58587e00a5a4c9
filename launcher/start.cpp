/*
 * Joins the argument words into one command tail and reuses it for each start attempt, first under
 * the bare program name, then under names built from PATH. A successful start does not come back,
 * so a return means failure.
 */
#include "start.h"

#include <cstring>

#include "platform/process.h"

namespace tavik {

bool build_command_tail(int count, const char* const* words, char* tail) {
    size_t used = 0;
    tail[0] = '\0';
    for (int i = 0; i < count; ++i) {
        size_t n = std::strlen(words[i]);
        // The sum counts the blank but not the terminator, for which the buffer has one byte more.
        // For the words a and b, used goes from 0 to 2 to 4.
        if (used + 1 + n > plat::MAX_COMMAND_TAIL) {
            tail[0] = '\0';
            return false;
        }
        tail[used++] = ' ';
        std::memcpy(tail + used, words[i], n);
        used += n;
    }
    tail[used] = '\0';
    return true;
}

bool next_path_candidate(const char** rest, const char* separators, const char* name, char* out, size_t cap) {
    const char* p = *rest;
    size_t name_len = std::strlen(name);
    while (*p) {
        size_t dir_len = std::strcspn(p, separators);
        const char* dir = p;
        p += dir_len;
        if (*p) ++p;  // past the separator
        if (dir_len == 0) continue;
        char last = dir[dir_len - 1];
        size_t sep_len = (last == '\\' || last == '/') ? 0 : 1;
        if (dir_len + sep_len + name_len + 1 > cap) continue;
        std::memcpy(out, dir, dir_len);
        if (sep_len) out[dir_len] = '\\';
        std::memcpy(out + dir_len + sep_len, name, name_len + 1);
        *rest = p;
        return true;
    }
    *rest = p;
    return false;
}

plat::ExecError start_emulator(int count, const char* const* words) {
    char tail[plat::MAX_COMMAND_TAIL + 1];
    if (!build_command_tail(count, words, tail)) return plat::ExecError::too_long;

    plat::ExecError error = plat::exec_in_place(PROGRAM_NAME, tail);
    // Only a missing file lets the search go on; a program that is found but cannot be started
    // ends it.
    if (error != plat::ExecError::not_found) return error;

    const char* path = plat::proc_getenv("PATH");
    if (path == nullptr) return error;
    const char* separators = plat::exec_path_separators();
    char candidate[MAX_PROGRAM_PATH];
    while (next_path_candidate(&path, separators, PROGRAM_NAME, candidate, sizeof candidate)) {
        error = plat::exec_in_place(candidate, tail);
        if (error != plat::ExecError::not_found) return error;
    }
    return plat::ExecError::not_found;
}

const char* exec_error_text(plat::ExecError error) {
    switch (error) {
    case plat::ExecError::not_found: return "No such file or directory";
    case plat::ExecError::access: return "Permission denied";
    case plat::ExecError::no_memory: return "Not enough memory";
    case plat::ExecError::too_long: return "Arg list too long";
    case plat::ExecError::bad_format: return "Exec format error";
    // Leaves the switch for the general text below, which also serves values without a case.
    case plat::ExecError::other: break;
    }
    return "Unknown error";
}

}  // namespace tavik
