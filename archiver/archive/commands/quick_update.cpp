// The quick update: files added and members replaced in the archive itself.
// The directory is held in memory; new and relocated member data goes where
// the member data ends, a stored member of unchanged length is overwritten
// where it lies, the old data of relocated members is cut out in one pass at
// the end, and the directory and trailer are written back after the data.
//
// A name's file is read (and compressed) before anything of the archive is
// changed for it, so that a file that cannot be stored leaves its member and
// record as they were; no record ever points at bytes not written for it.
// Until member data below the old directory is moved or overwritten, the old
// directory (kept in memory) still describes the file: a write that fails
// before then, on a full disk for one, puts it back with its trailer and the
// old length, and the archive is as it was.
#include "archive/names/backup.h"
#include "archive/run/classify.h"
#include "archive/commands/commands.h"
#include "archive/run/cuts.h"
#include "archive/format/directory.h"
#include "archive/run/file_ahead.h"
#include "archive/run/member_packer.h"
#include "archive/names/own_files.h"
#include "archive/run/prefetcher.h"
#include "archive/run/rebuild.h"
#include "archive/run/workspace.h"
#include "platform/filesys.h"
#include "platform/interrupt.h"

namespace qb {
namespace {

// Opens the file and packs one version of it, every byte it has, or takes
// what was read ahead in a. False when it cannot be stored; a file that
// cannot be opened or read whole is passed over without a report.
bool pack_file(const Session& s, const char* name, FileAhead* a, PackedMember* m) {
    bool moved = false;  // its folder is not the one it was found in
    PackResult r =
        file_at_turn(a, writers_compression(s.compress_members), Unpacked::refuse, m, [&](PackedMember* into) {
            plat::FileError err = plat::FileError::none;
            plat::File* f = open_as_on_disk(name, &err);
            moved = !f && err == plat::FileError::changed;
            // Measured again on the open file: the name may lead to another
            // version by now than the one classified.
            uint32_t n = 0;
            PackResult read =
                f && plat::file_length(f, &n) ? read_version(f, Measure::whole, &n, into) : PackResult::unreadable;
            plat::file_close(f);
            return read;
        });
    if (moved) {
        report(s.reporter, Event::folder_changed, name);
        return false;
    }
    if (r == PackResult::changed) report(s.reporter, Event::changed_while_read, name);
    report_packing(s.reporter, r);
    return r == PackResult::ok;
}

// Writes the packed bytes at offset and sets e->size and e->type (nothing
// else of e). False when the seek or a write failed.
bool store_file(plat::File* archive, uint32_t offset, const PackedMember& m, DirEntry* e) {
    // New members follow one another: no seek (which writes out the buffer)
    // when the archive already stands at the offset.
    uint32_t at = 0;
    bool there = plat::file_tell(archive, &at) && at == offset;
    if (!there && !plat::file_seek_set(archive, offset)) return false;
    if (!plat::file_write_far(archive, m.bytes(), m.size)) return false;
    e->size = m.size;
    e->type = m.type;
    return true;
}

enum class Outcome : uint8_t {
    stored,        // the member holds the file's bytes now
    not_stored,    // nothing changed for this name
    stop,          // the table cannot grow: the directory is saved and the run ends
    write_failed,  // a write failed; the table is consistent with the file
};

// The archive's directory, trailer and fill as they were before the run, to
// be put back when the run cannot finish.
struct OldTail {
    plat::Block records;  // the directory's records as read; null for none
    uint16_t record_bytes = 0;
    uint32_t at = 0;                                    // where the directory stood: the old end of the member data
    uint32_t length = 0;                                // the file's old length
    uint8_t after[TRAILER_BYTES + MAX_TAIL_FILL] = {};  // the bytes after the records: trailer and fill
    uint16_t after_bytes = 0;
};

struct Run {
    const Session& s;
    plat::File* archive;
    Directory dir;
    uint32_t data_end = 0;  // where member data ends (gaps not yet closed included)
    Cuts* cuts;
    OldTail old;
    // Member data below the old directory has been written (a member
    // overwritten in place, or data moved down): the old directory no longer
    // describes the file, and cannot be put back.
    bool old_data_changed = false;
    OwnFiles own;  // the archive's own files, never stored
};

// Keeps the directory, trailer and fill that follow the member data, as
// load_directory found them (run->data_end set from its distance). False
// when memory or a read failed.
bool keep_old_tail(Run* run, uint32_t length) {
    OldTail* t = &run->old;
    t->at = run->data_end;
    t->length = length;
    t->record_bytes = static_cast<uint16_t>(run->dir.count * DIR_ENTRY_BYTES);
    uint32_t after = TRAILER_BYTES + run->s.tail_fill;
    t->after_bytes = static_cast<uint16_t>(after);
    if (t->record_bytes > 0) {
        if (!plat::mem_get(t->record_bytes, &t->records)) return false;
        plat::FarBytes::copy(t->records.bytes, 0, run->dir.table.bytes, 0, t->record_bytes);
    }
    return plat::file_seek_set(run->archive, run->data_end + t->record_bytes) &&
           plat::file_read(run->archive, t->after, after) == static_cast<int32_t>(after);
}

// Writes the old directory, trailer and fill back where they stood and cuts
// the file to its old length (which writes them out). Every byte goes where
// the file already had one, so a full disk does not stop it.
bool put_back(Run* run) {
    const OldTail& t = run->old;
    return plat::file_seek_set(run->archive, t.at) &&
           (t.record_bytes == 0 || plat::file_write_far(run->archive, t.records.bytes, t.record_bytes)) &&
           plat::file_write(run->archive, t.after, t.after_bytes) && plat::file_set_length(run->archive, t.length);
}

// Lowers every record by the cuts before its data and closes the gaps.
bool apply_cuts(Run* run) {
    if (run->cuts->count == 0) return true;
    sort_cuts(run->cuts);
    for (uint16_t i = 0; i < run->dir.count; ++i) {
        uint32_t offset = record_offset(run->dir, i);
        uint32_t down = cut_before(*run->cuts, offset);
        if (down > 0) set_record_offset(&run->dir, i, offset - down);
    }
    return close_gaps(run->archive, run->cuts, &run->data_end);
}

// Adds the member for name number i, not in the table.
Outcome add_member(Run* run, const char* name, const char* member, uint16_t n, Prefetcher<FileAhead>* ahead,
                   uint16_t i) {
    std::optional<uint16_t> at = add_dir_entry(&run->dir, member, run->data_end, n);
    if (!at) {
        report(run->s.reporter, Event::no_table_room, name);
        return Outcome::stop;
    }
    report(run->s.reporter, Event::adding, name);
    ahead->advance(i);
    PackedMember m;
    if (!pack_file(run->s, name, ahead->take(i), &m)) {
        remove_dir_entry(&run->dir, *at);
        return Outcome::not_stored;
    }
    DirEntry e = get_dir_entry(run->dir, *at);
    bool written = store_file(run->archive, run->data_end, m, &e);
    release_member(&m);
    if (!written) {
        remove_dir_entry(&run->dir, *at);
        return Outcome::write_failed;
    }
    put_dir_entry(&run->dir, *at, e);
    run->data_end += e.size;
    return Outcome::stored;
}

// True when another record's data overlaps the data of record `at`: only a
// damaged archive has such records, and replacing either would leave the
// other pointing at bytes not written for it.
bool shares_data(const Directory& dir, uint16_t at) {
    uint32_t start = record_offset(dir, at);
    uint32_t end = start + record_size(dir, at);
    if (end == start) return false;
    for (uint16_t i = 0; i < dir.count; ++i) {
        uint32_t o_start = record_offset(dir, i);
        uint32_t o_end = o_start + record_size(dir, i);
        if (i != at && o_end > o_start && o_start < end && start < o_end) return true;
    }
    return false;
}

// Replaces the member of record `at` by the file's bytes: in place when a
// stored member keeps its length under -o, otherwise its old data is cut out
// and the new data written at the end of the member data.
Outcome replace_member(Run* run, const char* name, uint16_t at, Prefetcher<FileAhead>* ahead, uint16_t i) {
    report(run->s.reporter, Event::updating, name);
    ahead->advance(i);
    DirEntry e = get_dir_entry(run->dir, at);
    if (shares_data(run->dir, at)) {
        report(run->s.reporter, Event::shared_data, e.name);
        return Outcome::not_stored;
    }
    PackedMember m;
    if (!pack_file(run->s, name, ahead->take(i), &m)) return Outcome::not_stored;

    // The length read, which may be that of a later version than the one
    // classified.
    if (e.size == m.size && !run->s.compress_members && e.type == TYPE_STORED) {
        run->old_data_changed = true;
        bool written = store_file(run->archive, e.offset, m, &e);
        release_member(&m);
        if (written) return Outcome::stored;
        // The old bytes may be partly overwritten: the record goes.
        remove_dir_entry(&run->dir, at);
        return Outcome::write_failed;
    }
    cut_member_data(run->cuts, e.offset, e.size);
    e.offset = run->data_end;
    bool written = store_file(run->archive, run->data_end, m, &e);
    release_member(&m);
    if (!written) {
        // The old data is already cut: the record goes with it.
        remove_dir_entry(&run->dir, at);
        return Outcome::write_failed;
    }
    put_dir_entry(&run->dir, at, e);
    run->data_end += e.size;
    return Outcome::stored;
}

// Hands a file to a worker to classify, read and pack ahead of its turn.
bool read_file_ahead(void* quick_run, uint16_t i, FileAhead* a) {
    const Run& run = *static_cast<const Run*>(quick_run);
    a->start_named(run.s, run.own, i, Measure::whole);
    return true;
}

// How the quick update words the files it refuses.
constexpr RefusalEvents QUICK_REFUSALS = {.not_found = Event::quick_not_found,
                                          .not_regular = Event::not_regular,
                                          .unreadable = Event::cannot_read,
                                          .folder_changed = Event::folder_changed,
                                          .too_large = Event::quick_too_large};

// Takes in name number i, from what was read ahead of it when it was.
Outcome take_in(Run* run, uint16_t i, Prefetcher<FileAhead>* ahead) {
    const char* name = run->s.work->names.name(i);
    const char* member = run->s.work->names.part[i];
    FileAhead* a = nullptr;
    FileCheck c = check_at_turn(ahead, i, &a, run->s, run->own, Measure::whole);
    if (refuse_file(run->s, c, name, QUICK_REFUSALS)) return Outcome::not_stored;
    uint16_t n = static_cast<uint16_t>(c.length);
    std::optional<uint16_t> at;
    if (run->dir.count > 0) at = find_dir_entry(run->dir, member);
    return at ? replace_member(run, name, *at, ahead, i) : add_member(run, name, member, n, ahead, i);
}

// Takes in the names in turn, until the last or one that ends the run, and
// counts in *taken_in those stored. The outcome of the last name taken in.
Outcome take_in_names(Run* run, uint16_t* taken_in) {
    Outcome last = Outcome::not_stored;
    Prefetcher<FileAhead> ahead(run->s.work->names.count, plat::jobs_ahead(), read_file_ahead, run);
    for (uint16_t i = 0; i < run->s.work->names.count; ++i) {
        last = take_in(run, i, &ahead);
        if (last == Outcome::stored) ++*taken_in;
        if (last == Outcome::stop || last == Outcome::write_failed) break;
        ahead.advance(i);
    }
    return last;
}

enum class Finish : uint8_t {
    saved,      // the new directory and trailer are in place
    not_saved,  // a write failed before any data was moved
    damaged,    // moving data or a write after it failed
};

// Writes the new directory. When gaps are to be closed, the directory goes
// first after the member data as it lies now (a complete archive, and every
// byte the finished one needs claimed before any data moves down); then the
// gaps are closed and it is written again at its place.
Finish save_new_directory(Run* run) {
    if (run->cuts->count > 0) {
        if (!save_directory(run->archive, run->dir, run->data_end)) return Finish::not_saved;
        run->old_data_changed = true;
        if (!apply_cuts(run)) return Finish::damaged;
    }
    if (save_directory(run->archive, run->dir, run->data_end)) return Finish::saved;
    return run->old_data_changed ? Finish::damaged : Finish::not_saved;
}

// After a write that failed with the new directory not saved: an archive
// whose data below the old directory is untouched goes back to what it was
// (only the directory's place and what follows it were written); a new
// archive, or one with a member overwritten in place, gets the table as it
// stands, which describes the file without the member that failed. Reports
// which; not_saved when it was done, damaged when that failed too.
Finish recover(Run* run, bool had_archive) {
    const Session& s = run->s;
    if (had_archive && !run->old_data_changed) {
        const char* why = failure_text(run->archive);
        if (!put_back(run)) return Finish::damaged;
        report(s.reporter, Event::left_as_it_was, why, s.names.path);
        return Finish::not_saved;
    }
    if (!save_directory(run->archive, run->dir, run->data_end)) return Finish::damaged;
    report(s.reporter, Event::write_failed, s.names.path);
    return Finish::not_saved;
}

// Releases what the run holds and closes the archive; the exit code, EXIT_FAILED when
// the close failed.
int finish(Run* run, int result) {
    release_directory(&run->dir);
    plat::mem_release(&run->old.records);
    if (!plat::file_close(run->archive)) result = EXIT_FAILED;
    return result;
}

}  // namespace

int quick_update(const Session& s, plat::File* archive) {
    s.work->cuts.count = 0;
    Run run{s, archive, Directory{}, 0, &s.work->cuts, OldTail{}, false, OwnFiles{}};
    if (!archive) {
        // Read and write: a second name for the same member reads back what
        // the first one wrote when it moves the data after it.
        // Removed again if the run is stopped before it is complete.
        run.archive = plat::file_open(s.names.path, plat::OpenMode::create_update,
                                      plat::open_no_follow | plat::open_track);
        if (!run.archive) {
            report(s.reporter, Event::unable_to_open, s.names.path);
            return EXIT_FAILED;
        }
    } else {
        uint32_t distance = 0;
        uint32_t length = 0;
        bool loaded = load_directory(archive, s.tail_fill, &run.dir, &distance) && plat::file_length(archive, &length);
        if (loaded) run.data_end = length - distance;
        if (!loaded || !keep_old_tail(&run, length)) {
            report(s.reporter, Event::quick_no_directory);
            return finish(&run, EXIT_FAILED);
        }
        // Data is moved by the records' offsets: a record that points past
        // the member data would have other bytes moved over the directory.
        for (uint16_t i = 0; i < run.dir.count; ++i) {
            DirEntry e = get_dir_entry(run.dir, i);
            if (!lies_within(e, run.data_end)) {
                report(s.reporter, Event::member_outside, s.names.path);
                return finish(&run, EXIT_FAILED);
            }
        }
        // Under a file-size limit below the archive's length no write goes
        // in, not even those that would put the old directory back: the run
        // stops as on a full disk, before anything is written.
        if (length > plat::file_length_limit()) {
            report(s.reporter, Event::left_as_it_was, DISK_FULL, s.names.path);
            return finish(&run, EXIT_FAILED);
        }
        if (!s.no_backup) backup_by_copy(s, archive);
    }

    // The backup is made and the archive open: its own files stay as they
    // are until the last name is taken in.
    find_own_files(s, &run.own);
    uint16_t taken_in = 0;
    Outcome last = take_in_names(&run, &taken_in);

    if (!archive) {
        // The new archive gets its directory: from here on the run finishes
        // whatever comes, and a stop no longer removes the archive.
        plat::interrupt_hold();
        plat::interrupt_untrack(s.names.path);
    }
    Finish done = last == Outcome::write_failed ? Finish::not_saved : save_new_directory(&run);
    // The new directory is written: a stop from here on would report an
    // archive that may be damaged when it is whole. The run ends with its
    // own result.
    if (done == Finish::saved) plat::interrupt_hold();
    if (done == Finish::not_saved) done = recover(&run, archive != nullptr);
    if (done == Finish::damaged) report(s.reporter, Event::write_damaged, s.names.path);
    bool done_well = done == Finish::saved && taken_in > 0 && last != Outcome::stop;
    return finish(&run, done_well ? EXIT_OK : EXIT_FAILED);
}

}  // namespace qb
