// Building a new archive beside the old one: the data scratch file receives
// the member data and finally the directory and trailer, the directory
// scratch file the records meanwhile. The old archive is only read; the new
// one is put in its place only when every byte of it was written.
#pragma once

#include <cstdint>

#include "archive/format/archive.h"
#include "archive/format/dir_cursor.h"
#include "archive/run/session.h"
#include "platform/files.h"
#include "platform/memory.h"

namespace qb {

struct Rebuild {
    plat::File* data = nullptr;  // the new archive being built
    plat::File* dir = nullptr;   // its records, in order
    const char* data_name = nullptr;  // the Session's names.data_scratch
    const char* dir_name = nullptr;   // the Session's names.records_scratch
    uint32_t data_end = 0;  // bytes written to the data scratch file
    bool failed = false;    // a read of the old archive or a write went wrong
    bool damaged = false;   // the old archive's records point outside it
    plat::FileError scratch_error = plat::FileError::none;  // why begin_rebuild could not make a scratch file
};

// Why a run that wrote f stopped, for its closing line: DISK_FULL when a
// write found no room, else "a read or write failed".
const char* failure_text(const plat::File* f);

// Creates both scratch files in the archive's directory, waiting for any
// other run that holds them. A scratch name that is a symbolic link, has
// another name too (a hard link), or is the archive's own is refused before
// anything is truncated. On failure reports why, keeps the open's error in
// rb->scratch_error, leaves nothing behind and returns false. The scratch
// files are removed when the run is stopped by a signal (interrupt.h) until
// they are deleted or put in place.
bool begin_rebuild(const Session& s, Rebuild* rb);

// Appends one member's data, read from the old archive at e.offset, and its
// record with the new offset. The archive's position is kept.
bool copy_member(plat::File* archive, const DirEntry& e, Rebuild* rb);

// The data and the records of a new archive written apart, for a run whose
// records are not in the order of its data (they are sorted once all is
// written): append_data and copy_data add a member's data at rb->data_end,
// add_record adds a record, cut_data takes back the data written from end
// on. Each is false, with rb->failed set, when a read or write failed; the
// archive's position is kept.
bool append_data(Rebuild* rb, plat::FarBytes bytes, uint16_t n);
bool copy_data(plat::File* archive, const DirEntry& e, Rebuild* rb);
bool add_record(Rebuild* rb, const DirEntry& e);
bool cut_data(Rebuild* rb, uint32_t end);

// copy_member for every record the cursor has not given yet, their data
// read through archive (the file of the cursor, or a second handle on it).
bool copy_remaining_members(DirCursor* records, plat::File* archive, Rebuild* rb);

// Appends new member data and its record (e.offset is set here).
bool store_member(Rebuild* rb, DirEntry e, plat::FarBytes bytes, uint16_t n);

// Finishes the new archive (directory, trailer), closes the old one and puts
// the new one in its place, the old one becoming the backup unless no_backup.
// On any failure the old archive stays as it was, the scratch files are
// removed, the reason is reported, and false is returned.
bool complete_rebuild(const Session& s, Rebuild* rb, plat::File* archive, uint16_t count);

// Puts a finished archive, open as built under built_name in the archive's
// directory, in the place of names.path, the old archive becoming the
// backup unless no_backup. The handle is gone afterwards. On failure the
// reason is reported and false is returned: the old archive stays as it was
// and built_name is removed, or, when the old archive cannot be put back, the
// report names where the old and the new one are. From its start on the run is
// no longer stopped by a signal (interrupt_hold). complete_rebuild ends with it.
bool install_archive(const Session& s, plat::File* built, const char* built_name);

// Closes and deletes both scratch files; the archive is not touched.
void abandon_rebuild(Rebuild* rb);

}  // namespace qb
