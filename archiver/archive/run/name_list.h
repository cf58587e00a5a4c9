// The list of names a command works on: from the command line or standard
// input, lowered, sorted by file-name part and rid of repeated names.
#pragma once

#include <cstdint>

namespace qb {

inline constexpr uint16_t MAX_NAMES = 511;  // the table has one more entry, its end mark
inline constexpr uint16_t NAME_TABLE_ENTRIES = 512;
inline constexpr uint16_t MAX_LINE_CHARS = 255;  // longest name read from standard input
inline constexpr uint16_t NAME_PART_CHARS = 12;  // base name of 8, extension with its dot of 4

// The characters kept for the names, their ends included, as the build sets
// them for the target (archive/CMakeLists.txt).
inline constexpr uint32_t NAME_POOL_BYTES = QB_NAME_POOL_BYTES;

struct NameList {
    uint16_t count = 0;
    uint32_t start[NAME_TABLE_ENTRIES];                  // where each name begins in the pool
    char part[NAME_TABLE_ENTRIES][NAME_PART_CHARS + 1];  // each name's file-name part
    uint16_t order[NAME_TABLE_ENTRIES];                  // room for sort_names' index
    char pool[NAME_POOL_BYTES];
    uint32_t pool_used = 0;

    const char* name(uint16_t i) const { return pool + start[i]; }
};

enum class NameResult : uint8_t {
    ok,
    too_many,  // 512 or more names
    too_long,  // a line of standard input longer than MAX_LINE_CHARS
    no_room,   // the names do not fit the room kept for them
};

// Empties the list.
void init_name_list(NameList* list);

// Where the file name within path begins: past a drive with its colon and
// past the last "\" or "/".
inline const char* file_name_start(const char* path) {
    const char* start = path[0] != '\0' && path[1] == ':' ? path + 2 : path;
    for (const char* p = start; *p != '\0'; ++p) {
        if (*p == '\\' || *p == '/') start = p + 1;
    }
    return start;
}

// The file-name part of a name: drive and directory dropped, the base name cut
// to 8 characters, the extension (from the last dot) cut to 4 with its dot.
void file_name_part(const char* name, char out[NAME_PART_CHARS + 1]);

// Appends the n names, lowered; too_many once 512 names would be held.
NameResult append_names(NameList* list, const char* const* names, uint32_t n);

// Appends the lines of standard input, lowered, until its end or until 512
// names are held (too_many).
NameResult read_names_from_stdin(NameList* list);

// Sorts by file-name part (not stable), then drops adjacent identical names.
void sort_names(NameList* list);
void remove_duplicate_names(NameList* list);

}  // namespace qb
