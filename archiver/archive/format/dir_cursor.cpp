// The directory cursor of dir_cursor.h.
#include "archive/format/dir_cursor.h"

namespace qb {

// Walks a directory where it stands in the file, holding a block of up to 32 records. Opening
// works out the first record's offset from the trailer's count; seeking only moves an index, and
// the binary search is a seek and a step for each probe. The file is read again when the wanted
// index lies outside the held block, so a cursor must be opened before the other calls use it.
bool open_dir_cursor(plat::File* archive, uint32_t tail_fill, DirCursor* c) {
    c->f = archive;
    c->next = c->held_at = c->held = 0;
    c->count = 0;
    c->failed = false;
    uint32_t length = 0;
    if (!plat::file_length(archive, &length) || !open_directory(archive, tail_fill, &c->count)) return false;
    uint32_t distance = directory_distance(c->count, tail_fill);
    if (distance > length) return false;
    c->first = length - distance;
    return true;
}

CursorStep next_dir_record(DirCursor* c, DirEntry* e) {
    if (c->next >= c->count) return CursorStep::end;
    if (c->next < c->held_at || c->next >= c->held_at + c->held) {
        uint32_t left = static_cast<uint32_t>(c->count) - c->next;
        uint16_t n = left < DIR_CURSOR_RECORDS ? static_cast<uint16_t>(left) : DIR_CURSOR_RECORDS;
        uint32_t bytes = DIR_ENTRY_BYTES * n;
        // Emptied before the read overwrites records: after a failure the next call goes to the
        // file again instead of decoding a half-filled block.
        c->held = 0;
        if (!plat::file_seek_set(c->f, c->first + DIR_ENTRY_BYTES * static_cast<uint32_t>(c->next)) ||
            plat::file_read(c->f, c->records, bytes) != static_cast<int32_t>(bytes)) {
            c->failed = true;
            return CursorStep::failed;
        }
        c->held_at = c->next;
        c->held = n;
    }
    decode_dir_entry(c->records + DIR_ENTRY_BYTES * (c->next - c->held_at), e);
    ++c->next;
    return CursorStep::record;
}

void seek_dir_record(DirCursor* c, uint16_t index) { c->next = index < c->count ? index : c->count; }

bool find_dir_record(DirCursor* c, const char* wanted, DirEntry* found) {
    c->failed = false;
    int32_t lo = 0;
    // Signed, so an empty directory gives -1 and the loop does not run; hi also reaches -1 when
    // wanted sorts before record 0.
    int32_t hi = static_cast<int32_t>(c->count) - 1;
    while (lo <= hi) {
        int32_t mid = lo + (hi - lo) / 2;
        seek_dir_record(c, static_cast<uint16_t>(mid));
        int order = next_dir_record(c, found) == CursorStep::record ? compare_entry_with_name(*found, wanted) : 1;
        if (order < 0) {
            lo = mid + 1;
        } else if (order > 0) {
            hi = mid - 1;
        } else {
            return true;
        }
    }
    return false;
}

}  // namespace qb
