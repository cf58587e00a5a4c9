// The rebuild shared by update, delete, convert and rename, and by qbtool's
// pack, add and delete. Every read of the old archive and every write of
// the new one is checked; the new archive takes the old one's place only
// when it is complete.
#include "archive/run/rebuild.h"


#include "archive/names/backup.h"
#include "archive/run/file_copy.h"
#include "platform/filesys.h"
#include "platform/interrupt.h"

namespace qb {
namespace {

const char* reason_text(const Rebuild& rb) {
    if (rb.damaged) return "a member lies outside the archive";
    return failure_text(rb.data && plat::file_failed(rb.data) ? rb.data : rb.dir);
}

}  // namespace

const char* failure_text(const plat::File* f) {
    if (f && plat::file_failed(f) && plat::file_error(f) == plat::FileError::no_space) return DISK_FULL;
    return "a read or write failed";
}

bool begin_rebuild(const Session& s, Rebuild* rb) {
    *rb = Rebuild{};
    rb->data_name = s.names.data_scratch;
    rb->dir_name = s.names.records_scratch;
    // An archive under a scratch name would be emptied as a scratch file.
    const char* const scratch[] = {rb->data_name, rb->dir_name};
    for (const char* name : scratch) {
        if (plat::fs_same_file(name, s.names.path)) {
            report(s.reporter, Event::scratch_is_archive, s.names.path);
            return false;
        }
    }
    const uint8_t flags = plat::open_no_follow | plat::open_lock | plat::open_track;
    plat::FileError err = plat::FileError::none;
    rb->data = plat::file_open(rb->data_name, plat::OpenMode::create, flags | plat::open_durable, &err);
    const char* failed_name = rb->data_name;
    if (rb->data) {
        rb->dir = plat::file_open(rb->dir_name, plat::OpenMode::create_update, flags, &err);
        failed_name = rb->dir_name;
    }
    if (rb->data && rb->dir) return true;
    rb->scratch_error = err;
    if (err == plat::FileError::no_memory) {
        report(s.reporter, Event::left_as_it_was, "there is not enough memory", s.names.path);
    } else {
        Event why = err == plat::FileError::is_link      ? Event::scratch_is_link
                    : err == plat::FileError::other_name ? Event::scratch_other_name
                                                         : Event::scratch_not_made;
        report(s.reporter, why, failed_name);
    }
    // Only a file this run created is removed; a link is left alone.
    bool remove_data = rb->data != nullptr;
    plat::file_close(rb->data);
    if (remove_data) plat::fs_remove(rb->data_name);
    rb->data = nullptr;
    return false;
}

bool copy_data(plat::File* archive, const DirEntry& e, Rebuild* rb) {
    uint32_t back = 0;
    if (!plat::file_tell(archive, &back)) {
        rb->failed = true;
        return false;
    }
    if (!copy_range(archive, e.offset, rb->data, rb->data_end, e.size)) {
        // Neither a write nor a read failed: the member's bytes are not there.
        if (!plat::file_failed(rb->data) && plat::file_error(archive) == plat::FileError::none) rb->damaged = true;
        rb->failed = true;
        return false;
    }
    rb->data_end += e.size;
    if (!plat::file_seek_set(archive, back)) {
        rb->failed = true;
        return false;
    }
    return true;
}

bool add_record(Rebuild* rb, const DirEntry& e) {
    if (!write_dir_entry(rb->dir, e)) rb->failed = true;
    return !rb->failed;
}

bool copy_member(plat::File* archive, const DirEntry& e, Rebuild* rb) {
    DirEntry moved = e;
    moved.offset = rb->data_end;
    return copy_data(archive, e, rb) && add_record(rb, moved);
}

bool copy_remaining_members(DirCursor* records, plat::File* archive, Rebuild* rb) {
    DirEntry e;
    CursorStep step;
    while ((step = next_dir_record(records, &e)) == CursorStep::record) {
        if (!copy_member(archive, e, rb)) return false;
    }
    if (step == CursorStep::failed) rb->failed = true;
    return !rb->failed;
}

bool append_data(Rebuild* rb, plat::FarBytes bytes, uint16_t n) {
    if (!plat::file_write_far(rb->data, bytes, n)) {
        rb->failed = true;
        return false;
    }
    rb->data_end += n;
    return true;
}

bool cut_data(Rebuild* rb, uint32_t end) {
    if (!plat::file_set_length(rb->data, end) || !plat::file_seek_set(rb->data, end)) {
        rb->failed = true;
        return false;
    }
    rb->data_end = end;
    return true;
}

bool store_member(Rebuild* rb, DirEntry e, plat::FarBytes bytes, uint16_t n) {
    e.offset = rb->data_end;
    e.size = n;
    return append_data(rb, bytes, n) && add_record(rb, e);
}

void abandon_rebuild(Rebuild* rb) {
    plat::file_close(rb->data);
    plat::file_close(rb->dir);
    if (rb->data) plat::fs_remove(rb->data_name);
    if (rb->dir) plat::fs_remove(rb->dir_name);
    rb->data = nullptr;
    rb->dir = nullptr;
}

bool complete_rebuild(const Session& s, Rebuild* rb, plat::File* archive, uint16_t count) {
    uint32_t records_bytes = 0;
    bool ok = !rb->failed && plat::file_length(rb->dir, &records_bytes) &&
              copy_range(rb->dir, 0, rb->data, rb->data_end, records_bytes) && write_trailer(rb->data, count) &&
              plat::file_sync(rb->data);
    if (!ok) {
        rb->failed = true;
        report(s.reporter, Event::left_as_it_was, reason_text(*rb), s.names.path);
        abandon_rebuild(rb);
        plat::file_close(archive);
        return false;
    }
    plat::file_close(rb->dir);
    rb->dir = nullptr;
    plat::fs_remove(rb->dir_name);
    plat::file_close(archive);

    plat::File* built = rb->data;
    rb->data = nullptr;
    return install_archive(s, built, rb->data_name);
}

bool install_archive(const Session& s, plat::File* built, const char* built_name) {
    // From the backup's first change on, a stop would leave a state that
    // neither the run's result nor the archive as it was describes: the run
    // is finished whatever comes (so built_name needs no untracking here).
    plat::interrupt_hold();
    const char* bak = s.names.backup;
    // The old archive becomes the backup. Where the file system allows, it
    // is given the backup name as a second name, so that the archive's own
    // name leads to the old archive until the new one replaces it in one
    // step; otherwise it is renamed, and for a moment only the backup exists.
    // The second name is tried first, so that no failing status call can
    // make an archive that is there look absent and go without its backup.
    bool moved_to_backup = false;
    bool kept_as_backup = false;
    // An archive already named like its backup (lib.bak) has no backup: the
    // remove below would delete the archive itself.
    if (!s.no_backup && !same_dos_name(bak, s.names.path)) {
        plat::fs_remove(bak);
        kept_as_backup = plat::fs_keep_as(s.names.path, bak);
        plat::FileStatus st;
        if (!kept_as_backup && plat::fs_status(s.names.path, &st)) {
            if (!plat::fs_rename(s.names.path, bak)) {
                report(s.reporter, Event::backup_not_renamed, s.names.path, bak);
                plat::file_close(built);
                plat::fs_remove(built_name);
                return false;
            }
            moved_to_backup = true;
        }
    }
    // The new archive replaces the old one (or takes the free name) in one step.
    if (!plat::file_install(built, built_name, s.names.path)) {
        // The backup name just given is a second name of the archive: left
        // there, a quick update would copy the archive onto itself.
        if (kept_as_backup) plat::fs_remove(bak);
        if (!moved_to_backup || plat::fs_rename(bak, s.names.path)) {
            plat::fs_remove(built_name);
            report(s.reporter, Event::not_installed, s.names.path);
        } else {
            report(s.reporter, Event::not_installed_moved, bak, built_name);
        }
        return false;
    }
    return true;
}

}  // namespace qb
