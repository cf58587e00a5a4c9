// The extract command: each named member is found by a binary search of the
// directory, read whole, expanded when compressed, and written to a file of
// that name in the current folder. Nothing is written that was not read from
// the archive, nor under a name that is not a plain file name, nor over the
// archive itself.
#include "archive/archive.h"
#include "archive/commands.h"
#include "archive/member.h"
#include "archive/plain_name.h"
#include "archive/read_ahead.h"
#include "platform/console.h"
#include "platform/filesys.h"
#include "platform/memory.h"
#include "platform/whole_file.h"

namespace qb {
namespace {

// The record at pos against a whole wanted name: negative when the record's
// name sorts first. The stream's position is kept. A record that cannot be
// read compares greater, so the search moves away from it and ends.
int compare_entry_at(plat::File* archive, uint32_t pos, const char* wanted) {
    uint32_t back = 0;
    DirEntry e;
    bool ok = plat::file_tell(archive, &back) && plat::file_seek_set(archive, pos) && read_dir_entry(archive, &e);
    plat::file_seek_set(archive, back);
    return ok ? compare_entry_with_name(e, wanted) : 1;
}

// Binary search of the name-ordered directory. True with the stream at the
// matching record; false when no record has that name.
bool find_member(plat::File* archive, uint32_t tail_fill, const char* wanted, uint16_t count) {
    if (count == 0 || !plat::file_seek_end(archive, directory_distance(count, tail_fill))) return false;
    uint32_t first = 0;
    if (!plat::file_tell(archive, &first)) return false;
    int32_t lo = 0;
    int32_t hi = static_cast<int32_t>(count) - 1;
    while (lo <= hi) {
        int32_t mid = lo + (hi - lo) / 2;
        uint32_t pos = first + DIR_ENTRY_BYTES * static_cast<uint32_t>(mid);
        int c = compare_entry_at(archive, pos, wanted);
        if (c < 0) {
            lo = mid + 1;
        } else if (c > 0) {
            hi = mid - 1;
        } else {
            return plat::file_seek_set(archive, pos);
        }
    }
    return false;
}

// Writes n bytes as the file of the given name, in place of any file or
// link of that name once they are all written (whole_file.h). On a failure
// nothing of the new file is left and an old file of that name is as it
// was. Prints its own failure line.
bool write_member_file(const char* name, plat::FarBytes bytes, uint16_t n) {
    plat::WholeFile w;
    plat::FileError err = plat::FileError::none;
    if (!plat::whole_file_begin(name, &w, &err)) {
        plat::con_printf(plat::Stream::err, "\nError: cannot create %s", name);
        return false;
    }
    if (!plat::file_write_far(w.file, bytes, n)) {
        err = plat::file_error(w.file);
        plat::whole_file_abandon(&w);
    } else if (plat::whole_file_commit(&w, name, &err)) {
        return true;
    }
    plat::con_printf(plat::Stream::err, "\nError: cannot write %s (%s); the incomplete file was removed", name,
                     err == plat::FileError::no_space ? "the disk is full" : "a write failed");
    return false;
}

// Finds the record of name and checks that its member may be written.
// False when it is not to be extracted: loud, after saying why; quiet (ahead
// of its turn) with nothing printed.
[[gnu::always_inline]] inline bool find_extractable(const Session& s, plat::File* archive, uint16_t count,
                                                    const char* name, bool loud, DirEntry* e) {
    if (!find_member(archive, s.tail_fill, name, count)) {
        if (loud && !s.quiet) plat::con_printf(plat::Stream::err, "\nFile %s not found in %s", name, s.archive_path);
        return false;
    }
    if (!is_plain_file_name(name)) {
        if (loud) plat::con_printf(plat::Stream::err, "\nError: %s is not a plain file name; it was not extracted", name);
        return false;
    }
    if (!read_dir_entry(archive, e)) {
        if (loud) plat::con_printf(plat::Stream::err, "\nError: the entry of %s is damaged; it was not extracted", name);
        return false;
    }
    if (plat::fs_same_file(name, s.archive_path)) {
        if (loud) plat::con_printf(plat::Stream::err, "\nError: %s is the archive being read; it was not extracted", name);
        return false;
    }
    return true;
}

// A name whose member was read ahead of its turn.
struct NameAhead {
    bool held = false;  // m holds the member: the turn takes it from here
    MemberAhead m;
};

// What reading a name ahead needs of the run.
struct Reading {
    const Session* s;
    plat::File* archive;
    uint32_t file_length;
    uint16_t count;  // the archive's records
};

void read_name_ahead(const void* reading, uint16_t k, NameAhead* a) {
    const Reading& r = *static_cast<const Reading*>(reading);
    DirEntry e;
    if (!find_extractable(*r.s, r.archive, r.count, r.s->names->name(k), false, &e)) return;
    a->held = read_member_ahead(r.archive, r.file_length, e, &a->m);
}

void drop_name(NameAhead* a) {
    if (a->held) drop_member(&a->m);
    a->held = false;
}

// Extracts one member, or takes it from a, where it was read ahead. True
// when its file was written.
bool extract_one(const Session& s, plat::File* archive, uint32_t file_length, uint16_t count, const char* name,
                 NameAhead* a) {
    plat::Block bytes;
    uint16_t length = 0;
    MemberRead r = MemberRead::ok;
    if (a && a->held) {
        a->held = false;
        r = finish_member(&a->m, &bytes, &length);
    } else {
        DirEntry e;
        if (!find_extractable(s, archive, count, name, true, &e)) return false;
        r = read_member(archive, file_length, e, &bytes, &length);
    }
    switch (r) {
    case MemberRead::ok: break;
    case MemberRead::outside:
        plat::con_printf(plat::Stream::err, "\nError: the entry of %s is damaged; it was not extracted", name);
        return false;
    case MemberRead::no_memory:
        plat::con_printf(plat::Stream::out, "\nError: insufficient memory to extract %s", name);
        return false;
    case MemberRead::read_failed:
        plat::con_printf(plat::Stream::err, "\nError: the data of %s cannot be read; it was not extracted", name);
        return false;
    case MemberRead::no_room: plat::con_puts(plat::Stream::out, "\n--- Error: insufficient memory"); return false;
    case MemberRead::damaged: plat::con_puts(plat::Stream::out, "\nError: insufficient memory"); return false;
    case MemberRead::ended_early:
        plat::con_printf(plat::Stream::err, "\nError: the data of %s is damaged; it was not extracted", name);
        return false;
    }
    bool written = write_member_file(name, bytes.bytes, length);
    plat::mem_release(&bytes);
    return written;
}

}  // namespace

int extract_members(const Session& s, plat::File* archive) {
    int result = 8;
    uint16_t count = 0;
    uint32_t file_length = 0;
    if (plat::file_length(archive, &file_length) && open_directory(archive, s.tail_fill, &count)) {
        Reading reading{&s, archive, file_length, count};
        AheadRing<NameAhead>* ahead = start_ring<NameAhead>(s.names->count, read_name_ahead, &reading);
        for (uint16_t i = 0; i < s.names->count; ++i) {
            const char* name = s.names->name(i);
            NameAhead* a = ahead_of(ahead, i);
            bool written = extract_one(s, archive, file_length, count, name, a);
            if (a) drop_name(a);  // what the turn did not take: a name passed over
            if (written) {
                result = 0;
                if (!s.quiet) plat::con_printf(plat::Stream::out, "\nExtracted: %s", name);
            }
            read_ahead_past(ahead, i);
        }
        end_ring(ahead, drop_name);
    }
    plat::file_close(archive);
    return result;
}

}  // namespace qb
