// The names of the tree index's members, for every target: the DOS build
// tells by them that an archive holds a tree it does not restore.
#include <cstring>

#include "archive/format/tree_index.h"

namespace qb {
namespace {

constexpr char INDEX_STEM[] = "~qbtree.";  // then three decimal digits
constexpr uint16_t INDEX_STEM_CHARS = sizeof INDEX_STEM - 1;
constexpr uint16_t INDEX_DIGITS = 3;

}  // namespace

void index_member_name(uint16_t n, char out[ENTRY_NAME_BYTES + 1]) {
    std::memcpy(out, INDEX_STEM, INDEX_STEM_CHARS);
    out[INDEX_STEM_CHARS] = static_cast<char>('0' + n / 100 % 10);
    out[INDEX_STEM_CHARS + 1] = static_cast<char>('0' + n / 10 % 10);
    out[INDEX_STEM_CHARS + 2] = static_cast<char>('0' + n % 10);
    out[INDEX_STEM_CHARS + INDEX_DIGITS] = '\0';
}

bool is_index_member_name(const char* name) {
    if (std::strncmp(name, INDEX_STEM, INDEX_STEM_CHARS) != 0) return false;
    for (uint16_t i = 0; i < INDEX_DIGITS; ++i) {
        char c = name[INDEX_STEM_CHARS + i];
        if (c < '0' || c > '9') return false;
    }
    return name[INDEX_STEM_CHARS + INDEX_DIGITS] == '\0';
}

}  // namespace qb
