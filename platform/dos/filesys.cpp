// DOS backend of the file system services: find first (4Eh) for the status,
// delete (41h), rename (56h), free space (36h).
#include "platform/filesys.h"

#include "dos.h"

namespace plat {
namespace {

// The disk transfer area that find first fills in: the attributes at 21,
// the size (32 bits, little-endian) at 26.
uint8_t g_dta[128];

bool has_wildcard(const char* p) {
    for (; *p; ++p)
        if (*p == '*' || *p == '?') return true;
    return false;
}

// The drive a directory name is on: 1 for A: and so on, 0 for the current one.
uint8_t drive_of(const char* dir) {
    if (!dir || !dir[0] || dir[1] != ':') return 0;
    char c = dir[0];
    if (c >= 'a' && c <= 'z') return static_cast<uint8_t>(c - 'a' + 1);
    if (c >= 'A' && c <= 'Z') return static_cast<uint8_t>(c - 'A' + 1);
    return 0;
}

}  // namespace

bool fs_status(const char* path, FileStatus* st) {
    *st = FileStatus{};
    if (!path || !*path || has_wildcard(path)) return false;
    dos::Regs r = dos::regs(0x1A00);
    r.dx = dos::near_offset(g_dta);
    dos::call(r);
    r = dos::regs(0x4E00);
    r.cx = 0x16;  // hidden, system and directory entries too
    r.dx = dos::near_offset(path);
    if (dos::call(r)) {
        st->exists = true;
        st->is_directory = (g_dta[21] & 0x10) != 0;
        st->size_bytes = uint32_t{g_dta[26]} | (uint32_t{g_dta[27]} << 8) | (uint32_t{g_dta[28]} << 16) |
                         (uint32_t{g_dta[29]} << 24);
        return true;
    }
    // A root directory has no entry of its own to find.
    r = dos::regs(0x4300);
    r.dx = dos::near_offset(path);
    if (!dos::call(r)) return false;
    st->exists = true;
    st->is_directory = (r.cx & 0x10) != 0;
    return true;
}

bool fs_remove(const char* path) {
    dos::Regs r = dos::regs(0x4100);
    r.dx = dos::near_offset(path);
    return dos::call(r);
}

bool fs_rename(const char* from, const char* to) {
    dos::Regs r = dos::regs(0x5600);
    r.dx = dos::near_offset(from);
    r.di = dos::near_offset(to);
    return dos::call(r);
}

bool fs_keep_as(const char*, const char*) {
    // A DOS file has one name only: the caller renames instead.
    return false;
}

bool fs_free_bytes(const char* dir, uint64_t* free_bytes) {
    dos::Regs r = dos::regs(0x3600);
    r.dx = drive_of(dir);
    dos::call(r);
    if (r.ax == 0xFFFF) return false;
    // sectors per cluster * free clusters * bytes per sector
    *free_bytes = uint64_t{r.ax} * r.bx * r.cx;
    return true;
}

}  // namespace plat
