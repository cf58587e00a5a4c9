// The members of an archive in archive order, for the commands that read
// them: the records of the directory, or the headers of the old layout,
// whose members are stored as they are. A member's bytes may be read
// between two steps.
#pragma once

#include <cstdint>

#include "archive/format/dir_cursor.h"
#include "tool.h"

namespace qbt {

struct Members {
    OpenArchive* arc = nullptr;
    qb::DirCursor cursor;     // the records, current layout
    OldScan scan;             // the headers, old layout
    uint32_t resume = 0;      // old layout: where the next header begins
    uint16_t count = 0;       // members
    uint16_t next = 0;        // the index of the member the next step gives
    const char* damage = "";  // old layout: why the header after the count-th cannot be read, or ""
};

enum class MemberStep : uint8_t {
    member,  // the record of member next - 1
    end,     // every member was given
    failed,  // the records cannot be read, or (old layout) the header after the last given is damaged
};

// Opens the members at the first. The old layout is counted first: a pass
// over its headers. False when the directory cannot be read, or the old
// layout holds more members than the format's count.
bool open_members(OpenArchive* arc, Members* m);

// The next member's record: for the old layout one that says where its
// bytes lie, stored.
MemberStep next_member(Members* m, qb::DirEntry* e);

// Makes index the member the next step gives (count: the end).
void seek_member(Members* m, uint16_t index);

}  // namespace qbt
