// Building, sorting and de-duplicating the name list. Names are kept in one
// pool of characters; the table holds where each begins and its file-name
// part, so that sorting moves small records and compares precomputed parts.
#include "archive/run/name_list.h"

#include <algorithm>
#include <cstring>

#include "platform/console.h"

namespace qb {
namespace {

// Lowers A to Z only, whatever the locale; other bytes pass unchanged.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }

NameResult append_name(NameList* list, const char* text, size_t length) {
    if (list->count >= NAME_TABLE_ENTRIES) return NameResult::too_many;
    // The 1 is for the terminating zero. A name that does not fit leaves the list as it was.
    if (list->pool_used + length + 1 > sizeof list->pool) return NameResult::no_room;
    char* dst = list->pool + list->pool_used;
    for (size_t i = 0; i < length; ++i) dst[i] = lower(text[i]);
    dst[length] = '\0';
    list->start[list->count] = list->pool_used;
    // Taken from the lowered copy, so that sorting by parts ignores the case the name was given
    // in.
    file_name_part(dst, list->part[list->count]);
    list->pool_used += static_cast<uint32_t>(length + 1);
    ++list->count;
    // The name that fills the last entry is stored and counted, though the result is already
    // too_many.
    return list->count >= NAME_TABLE_ENTRIES ? NameResult::too_many : NameResult::ok;
}

}  // namespace

void init_name_list(NameList* list) {
    list->count = 0;
    list->pool_used = 0;
}

// Cuts the base to 8 characters and the extension, its dot included, to 4, splitting at the last
// dot: longfilename.html gives longfile.htm. A name with no dot gives its base alone.
void file_name_part(const char* name, char out[NAME_PART_CHARS + 1]) {
    const char* p = file_name_start(name);
    const char* dot = std::strrchr(p, '.');
    size_t base_len = dot ? static_cast<size_t>(dot - p) : std::strlen(p);
    size_t ext_len = dot ? std::strlen(dot) : 0;
    if (base_len > 8) base_len = 8;
    if (ext_len > 4) ext_len = 4;
    std::memcpy(out, p, base_len);
    if (ext_len) std::memcpy(out + base_len, dot, ext_len);
    out[base_len + ext_len] = '\0';
}

// Names added before a failure stay in the list.
NameResult append_names(NameList* list, const char* const* names, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        if (list->count >= MAX_NAMES) return NameResult::too_many;
        NameResult r = append_name(list, names[i], std::strlen(names[i]));
        if (r != NameResult::ok) return r;
    }
    return NameResult::ok;
}

NameResult read_names_from_stdin(NameList* list) {
    char line[MAX_LINE_CHARS + 1];
    for (;;) {
        size_t length = 0;
        plat::LineResult lr = plat::con_read_line(line, sizeof line, &length);
        if (lr == plat::LineResult::end_of_input) return NameResult::ok;
        if (lr == plat::LineResult::too_long) return NameResult::too_long;
        NameResult r = append_name(list, line, length);
        if (r != NameResult::ok) return r;
    }
}

void sort_names(NameList* list) {
    // Sort an index, then move the entries into that order in place, one
    // cycle of the permutation at a time, so that no second table is needed.
    uint16_t* order = list->order;
    for (uint16_t i = 0; i < list->count; ++i) order[i] = i;
    // Only file-name parts are compared, and std::sort promises no order among entries whose parts
    // are equal.
    std::sort(order, order + list->count,
              [list](uint16_t a, uint16_t b) { return std::strcmp(list->part[a], list->part[b]) < 0; });
    for (uint16_t i = 0; i < list->count; ++i) {
        // Already in place, or put there by the cycle of an earlier i.
        if (order[i] == i) continue;
        uint32_t start = list->start[i];
        char part[NAME_PART_CHARS + 1];
        std::memcpy(part, list->part[i], sizeof part);
        uint16_t j = i;
        // Each step fills slot j from the slot its entry comes from, which becomes the next to
        // fill. With order 2, 0, 1 and i = 0, entry 0 is saved, slot 0 takes entry 2, slot 2 takes
        // entry 1, and slot 1, whose source is 0, ends the loop and takes the saved entry.
        while (order[j] != i) {
            uint16_t from = order[j];
            list->start[j] = list->start[from];
            std::memcpy(list->part[j], list->part[from], sizeof part);
            order[j] = j;
            j = from;
        }
        list->start[j] = start;
        std::memcpy(list->part[j], part, sizeof part);
        order[j] = j;
    }
}

void remove_duplicate_names(NameList* list) {
    if (list->count == 0) return;
    uint16_t kept = 1;
    for (uint16_t i = 1; i < list->count; ++i) {
        // Whole names are compared, not parts, and only with the last one kept, so files of the
        // same name in different folders both stay.
        if (std::strcmp(list->name(i), list->name(static_cast<uint16_t>(kept - 1))) == 0) continue;
        // kept never passes i, so no entry still to be compared is overwritten. The dropped names'
        // characters stay in the pool.
        list->start[kept] = list->start[i];
        std::memcpy(list->part[kept], list->part[i], sizeof list->part[kept]);
        ++kept;
    }
    list->count = kept;
}

}  // namespace qb
