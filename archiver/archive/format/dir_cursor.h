// Reading an archive's directory record by record, in directory order, with
// a few records held at a time: the one walk of the directory for readers
// that must not hold it whole (any count up to 65,535 in bounded memory).
// The caller may read member data between two records: the cursor seeks back
// to its records itself.
#pragma once

#include <cstdint>

#include "archive/format/archive.h"
#include "platform/files.h"

namespace qb {

inline constexpr uint16_t DIR_CURSOR_RECORDS = 32;  // records read from the file at once

struct DirCursor {
    plat::File* f = nullptr;
    uint32_t first = 0;    // offset of the first record: where the member data ends
    uint16_t count = 0;    // records the trailer claims
    uint16_t next = 0;     // index of the record the next call gives
    uint16_t held_at = 0;  // index of the first record in held
    uint16_t held = 0;     // records in held
    bool failed = false;   // a read of the records failed since the cursor was opened or the last search began
    uint8_t records[DIR_CURSOR_RECORDS * DIR_ENTRY_BYTES];
};

// Opens a cursor on the directory of a current-layout archive (tail_fill as
// detect_layout told it), at its first record. False when the trailer
// cannot be read or claims more records than the file holds before it.
bool open_dir_cursor(plat::File* archive, uint32_t tail_fill, DirCursor* c);

enum class CursorStep : uint8_t {
    record,  // *e holds the record at index c->next - 1
    end,     // every record was given
    failed,  // the records cannot be read (the file is shorter than the trailer says, or a read failed)
};

// The next record in directory order.
CursorStep next_dir_record(DirCursor* c, DirEntry* e);

// Makes index the record the next call gives (count: the end), for a second
// pass or to read one record again.
void seek_dir_record(DirCursor* c, uint16_t index);

// Binary search of a name-ordered directory for the record whose whole name
// is wanted (compare_entry_with_name). True with that record in *found;
// false when no record has that name. A record that cannot be read counts as
// sorting after wanted, so the search moves away from it and ends (c->failed
// then tells that the name may be there all the same). Leaves the cursor
// after the last record it read.
bool find_dir_record(DirCursor* c, const char* wanted, DirEntry* found);

}  // namespace qb
