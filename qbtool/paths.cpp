// The paths a pack, add or delete run is given: its operands, then the lines
// of --files-from; and the words for a scratch archive it cannot make and a
// file it cannot pack.
#include <cstring>

#include "pack.h"
#include "platform/console.h"
#include "platform/files.h"

namespace qbt {
namespace {

constexpr uint32_t LINE_BYTES = 4096;  // the longest line a list may hold, its end included

// Appends n bytes of text and a NUL to the pool, its offset in *at.
bool pool_text(PathList* list, const char* text, size_t n, uint32_t* at) {
    *at = static_cast<uint32_t>(list->pool.size);
    const char end = '\0';
    return plat::large_append(&list->pool, text, n) && plat::large_append(&list->pool, &end, 1);
}

// Adds n bytes of path, and stored_as (null: the path itself).
bool add_path(PathList* list, const char* path, size_t n, const char* stored_as) {
    uint32_t at = 0;
    uint32_t as = 0;
    if (!pool_text(list, path, n, &at)) return false;
    if (!stored_as) {
        as = at;
    } else if (!pool_text(list, stored_as, std::strlen(stored_as), &as)) {
        return false;
    }
    if (!plat::large_append(&list->starts, &at, sizeof at) || !plat::large_append(&list->as, &as, sizeof as)) {
        return false;
    }
    ++list->count;
    return true;
}

// Adds the line of n bytes (its "\n" taken off), less a final "\r"; an
// empty line adds nothing.
bool add_line(PathList* list, const char* line, size_t n) {
    if (n > 0 && line[n - 1] == '\r') --n;
    return n == 0 || add_path(list, line, n, nullptr);
}

enum class Listed : uint8_t { ok, unreadable, too_long, no_memory };

Listed read_stdin_list(PathList* list) {
    char line[LINE_BYTES];
    for (;;) {
        size_t n = 0;
        plat::LineResult r = plat::con_read_line(line, sizeof line, &n);
        if (r == plat::LineResult::end_of_input) return Listed::ok;
        if (r == plat::LineResult::too_long) return Listed::too_long;
        if (!add_line(list, line, n)) return Listed::no_memory;
    }
}

Listed read_file_list(const char* name, PathList* list) {
    plat::File* f = plat::file_open(name, plat::OpenMode::read, plat::open_default);
    if (!f) return Listed::unreadable;
    char chunk[LINE_BYTES];
    char line[LINE_BYTES];
    size_t held = 0;  // bytes of the line begun
    Listed result = Listed::ok;
    int32_t got = 0;
    while (result == Listed::ok && (got = plat::file_read(f, chunk, sizeof chunk)) > 0) {
        for (int32_t i = 0; i < got && result == Listed::ok; ++i) {
            if (chunk[i] == '\n') {
                if (!add_line(list, line, held)) result = Listed::no_memory;
                held = 0;
            } else if (held == sizeof line - 1) {
                result = Listed::too_long;
            } else {
                line[held++] = chunk[i];
            }
        }
    }
    if (result == Listed::ok && got < 0) result = Listed::unreadable;
    if (result == Listed::ok && !add_line(list, line, held)) result = Listed::no_memory;
    plat::file_close(f);
    return result;
}

}  // namespace

bool gather_paths(const Args& a, PathList* out) {
    *out = PathList{};
    for (uint16_t k = 1; k < a.count; ++k) {
        if (!add_path(out, a.operand[k], nullptr)) {
            complain(a.command, "not enough memory for the paths given");
            return false;
        }
    }
    if (!a.files_from) return true;
    bool from_stdin = std::strcmp(a.files_from, "-") == 0;
    Listed r = from_stdin ? read_stdin_list(out) : read_file_list(a.files_from, out);
    const char* list = from_stdin ? "standard input" : a.files_from;
    switch (r) {
    case Listed::ok: return true;
    case Listed::unreadable: complain(a.command, "cannot read the list of paths %s", list); break;
    case Listed::too_long: complain(a.command, "%s holds a line of %u bytes or more", list, LINE_BYTES); break;
    case Listed::no_memory: complain(a.command, "not enough memory for the paths given"); break;
    }
    release_paths(out);
    return false;
}

bool add_path(PathList* list, const char* path, const char* stored_as) {
    return add_path(list, path, std::strlen(path), stored_as);
}

void release_paths(PathList* list) {
    plat::large_release(&list->pool);
    plat::large_release(&list->starts);
    plat::large_release(&list->as);
    list->count = 0;
}

const char* scratch_failure(const qb::Rebuild& rb) {
    return rb.scratch_error == plat::FileError::access ? "the archive's folder may not be written in"
                                                       : "the scratch archive cannot be made beside it";
}

const char* packing_failure(qb::PackResult r, bool read_failed) {
    switch (r) {
    case qb::PackResult::unreadable:
        return read_failed ? "a read of it failed; left out" : "changed while it was read; left out";
    case qb::PackResult::changed: return "changed while it was read; left out";
    case qb::PackResult::no_memory:
    case qb::PackResult::no_room: return "not enough memory to hold it; left out";
    default: return "cannot be compressed; left out";
    }
}

}  // namespace qbt
