// The extract command: each named member is found by a binary search of the
// directory, read whole, expanded when compressed, and written to a file of
// that name in the current folder. Nothing is written that was not read from
// the archive, nor under a name that is not a plain file name, nor over the
// archive itself.
#include "archive/format/archive.h"
#include "archive/commands/commands.h"
#include "archive/format/dir_cursor.h"
#include "archive/format/member.h"
#include "archive/names/plain_name.h"
#include "archive/run/prefetcher.h"
#include "archive/run/workspace.h"
#include "platform/filesys.h"
#include "platform/memory.h"
#include "platform/tree.h"
#include "platform/whole_file.h"

namespace qb {
namespace {

// Writes n bytes as the file of the given name in the folder here, in
// place of any file or link of that name once they are all written
// (whole_file.h). On a failure nothing of the new file is left and an old
// file of that name is as it was. Reports its own failure.
bool write_member_file(const Session& s, plat::Folder* here, const char* name, plat::FarBytes bytes, uint16_t n) {
    plat::WholeFile w;
    plat::FileError err = plat::FileError::none;
    char spelt[plat::WHOLE_FILE_NAME_BYTES];
    if (!here || !plat::folder_dos_name(here, name, spelt, sizeof spelt) ||
        !plat::whole_file_begin_in(here, spelt, true, &w, &err)) {
        report(s.reporter, Event::cannot_create, name);
        return false;
    }
    if (!plat::file_write_far(w.file, bytes, n)) {
        err = plat::file_error(w.file);
        plat::whole_file_abandon(&w);
    } else if (plat::whole_file_commit_in(&w, spelt, &err)) {
        return true;
    }
    // The begin refuses a folder: one there now was made meanwhile.
    plat::EntryKind kind = plat::EntryKind::other;
    bool folder_now = plat::folder_entry_kind(here, spelt, &kind) && kind == plat::EntryKind::directory;
    report(s.reporter, Event::cannot_write, name,
           err == plat::FileError::no_space ? DISK_FULL
           : folder_now                     ? "a folder of that name was made meanwhile"
                                            : "a write failed");
    return false;
}

// The event that tells why the read of a member ended in r, a failure; it
// is given the member's name.
Event read_event(MemberRead r) {
    switch (r) {
    case MemberRead::outside: return Event::entry_damaged;
    case MemberRead::no_memory: return Event::no_member_block;
    case MemberRead::no_room: return Event::no_expansion_room;
    case MemberRead::read_failed: return Event::data_unreadable;
    case MemberRead::damaged: return Event::expansion_failed;
    case MemberRead::ended_early:
    case MemberRead::ok: break;
    }
    return Event::data_damaged;
}

// What finding and reading a member needs of the run.
struct Reading {
    const Session* s;
    DirCursor* records;   // the directory, searched name by name (a search moves only what the cursor holds)
    plat::File* archive;  // the member data is read here
    uint32_t file_length;
    plat::Folder* here;  // the current folder, where the files are made; null when it cannot be opened
};

// Finds the record of name and checks that its member may be written.
// False when it is not to be extracted: loud, after reporting why; quiet
// (ahead of its turn) with nothing reported.
[[gnu::always_inline]] inline bool find_extractable(const Reading& r, const char* name, bool loud, DirEntry* e) {
    const Session& s = *r.s;
    if (!find_dir_record(r.records, name, e)) {
        if (!loud) return false;
        // A record that could not be read may have been the name's.
        if (r.records->failed) {
            report(s.reporter, Event::dir_unreadable, s.names.path);
        } else {
            report(s.reporter, Event::not_in_archive, name, s.names.path);
        }
        return false;
    }
    if (!is_plain_file_name(name)) {
        if (loud) report(s.reporter, Event::not_plain, name);
        return false;
    }
    if (plat::fs_same_file(name, s.names.path)) {
        if (loud) report(s.reporter, Event::is_the_archive, name);
        return false;
    }
    return true;
}

// Reads the member of name k ahead when it is one to extract.
bool read_name_ahead(void* reading, uint16_t k, MemberSlot* a) {
    const Reading& r = *static_cast<const Reading*>(reading);
    DirEntry e;
    if (find_extractable(r, r.s->work->names.name(k), false, &e))
        a->held = read_member_ahead(r.archive, r.file_length, e, &a->m);
    return true;
}

// Extracts one member, or takes it from a, where it was read ahead. True
// when its file was written.
bool extract_one(const Reading& rd, const char* name, MemberSlot* a) {
    plat::Block bytes;
    uint16_t length = 0;
    MemberRead r = MemberRead::ok;
    if (a && a->held) {
        a->held = false;
        r = finish_member(&a->m, &bytes, &length);
    } else {
        DirEntry e;
        if (!find_extractable(rd, name, true, &e)) return false;
        r = read_member(rd.archive, rd.file_length, e, &bytes, &length);
    }
    if (r != MemberRead::ok) {
        report(rd.s->reporter, read_event(r), name);
        return false;
    }
    bool written = write_member_file(*rd.s, rd.here, name, bytes.bytes, length);
    plat::mem_release(&bytes);
    return written;
}

}  // namespace

int extract_members(const Session& s, plat::File* archive) {
    // The records are read through a second handle on the same file where
    // one can be had: one buffer then keeps the part of the directory the
    // search has read for the next name, the other the member data that follows.
    plat::FileHandle second(plat::file_open_again(archive, s.names.path));
    int result = EXIT_FAILED;
    uint32_t file_length = 0;
    DirCursor records;
    if (!plat::file_length(archive, &file_length) ||
        !open_dir_cursor(second ? second.get() : archive, s.tail_fill, &records)) {
        report(s.reporter, Event::dir_unreadable, s.names.path);
    } else {
        plat::FileError err = plat::FileError::none;
        Reading reading{&s, &records, archive, file_length, plat::folder_open(".", false, &err)};
        Prefetcher<MemberSlot> ahead(s.work->names.count, plat::jobs_ahead(), read_name_ahead, &reading);
        for (uint16_t i = 0; i < s.work->names.count; ++i) {
            const char* name = s.work->names.name(i);
            if (extract_one(reading, name, ahead.take(i))) {
                result = EXIT_OK;
                report(s.reporter, Event::extracted, name);
            }
            ahead.advance(i);
        }
        plat::folder_close(reading.here);
    }
    plat::file_close(archive);
    return result;
}

}  // namespace qb
