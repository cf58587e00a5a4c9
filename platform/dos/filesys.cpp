// DOS backend of the file system services: find first (4Eh) for the status,
// delete (41h), rename (56h), canonical names (60h), free space (36h), make
// directory (39h). Reading a directory is not in this backend: no DOS
// program of the suite does it. A folder held open (tree.h) is held by its
// path (common/named_folder.cpp): quilbox's extract holds the current one.
#include "platform/filesys.h"

#include <cstring>

#include "../common/named_folder.h"
#include "dos.h"
#include "platform/interrupt.h"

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

// The canonical form of name into out (128 bytes).
bool canonical(const char* name, char* out) {
    dos::Regs r = dos::regs(0x6000);
    r.si = dos::near_offset(name);
    r.di = dos::near_offset(out);
    return dos::call(r);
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
        st->is_other = (g_dta[21] & 0x40) != 0;  // a device (CON, NUL...) found under its name
        st->read_only = (g_dta[21] & 0x01) != 0;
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
    st->read_only = (r.cx & 0x01) != 0;
    return true;
}

bool fs_is_device_name(const char* name) { return is_device_name_of(name, device_of_dos); }

bool fs_remove(const char* path) {
    dos::Regs r = dos::regs(0x4100);
    r.dx = dos::near_offset(path);
    bool removed = dos::call(r);
    interrupt_untrack(path);
    return removed;
}

bool fs_rename(const char* from, const char* to) {
    dos::Regs r = dos::regs(0x5600);
    r.dx = dos::near_offset(from);
    r.di = dos::near_offset(to);
    return dos::call(r);
}

bool fs_replace(const char* from, const char* to) {
    FileStatus st;
    if (fs_status(to, &st) && !fs_remove(to)) return false;
    if (!fs_rename(from, to)) return false;
    interrupt_untrack(from);
    return true;
}

bool fs_entry_exists(const char* path) {
    // No links: the entry's status is all there is.
    FileStatus st;
    return fs_status(path, &st);
}

bool fs_same_file(const char* a, const char* b) {
    // Two names of one file have the same canonical name (TRUENAME, 60h):
    // drive, full directory, upper case, backslashes.
    static char canon_a[128];
    static char canon_b[128];
    FileStatus st;
    return fs_status(a, &st) && canonical(a, canon_a) && canonical(b, canon_b) && std::strcmp(canon_a, canon_b) == 0;
}

bool fs_key(const char* path, FileKey* key) {
    key->length = 0;
    FileStatus st;
    return fs_status(path, &st);
}

LinkTarget fs_link_target(const char*, char*, uint16_t) { return LinkTarget::none; }

FileError fs_lock(const char*, LockKind, FileLock** lock, bool* waited) {
    // One program runs at a time: there is no other run to keep off.
    *lock = nullptr;
    if (waited) *waited = false;
    return FileError::none;
}

bool fs_lock_is_on(const FileLock*, const File*) { return true; }

void fs_unlock(FileLock*) {}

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

void fs_look_again() {}

bool fs_make_directory(const char* path) {
    dos::Regs r = dos::regs(0x3900);
    r.dx = dos::near_offset(path);
    return dos::call(r);
}

namespace {

// One folder is held at a time: the extract's.
Folder g_folder;
bool g_folder_used = false;

}  // namespace

Folder* common::new_named_folder() {
    if (g_folder_used) return nullptr;
    g_folder_used = true;
    return &g_folder;
}

void common::free_named_folder(Folder*) { g_folder_used = false; }

bool common::is_link_entry(const char*) { return false; }

bool common::remove_empty_folder(const char*) { return false; }

}  // namespace plat
