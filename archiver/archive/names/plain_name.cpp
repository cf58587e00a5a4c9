// The plain-name checks of plain_name.h.
#include "archive/names/plain_name.h"

#include <cstring>

#include "platform/filesys.h"

namespace qb {

// Refuses a name at its first bad byte; the device lookup then sees bare names only.
bool is_bare_file_name(const char* name) {
    if (name[0] == '\0' || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
    for (const char* p = name; *p != '\0'; ++p) {
        // Unsigned, so that byte 0xE9 counts as 233, not as a negative below 0x20.
        unsigned char c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == ':') return false;
    }
    return true;
}

bool is_plain_file_name(const char* name) { return is_bare_file_name(name) && !plat::fs_is_device_name(name); }

}  // namespace qb
