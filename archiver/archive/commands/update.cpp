// The update command: one pass over the sorted name list and the sorted
// directory builds a new archive in which each named file replaces the
// member of its name or is added at its sorted place. The old archive is
// only read; the new one takes its place only when it is complete.
#include "archive/format/archive.h"
#include "archive/run/classify.h"
#include "archive/commands/commands.h"
#include "archive/run/file_ahead.h"
#include "archive/run/member_packer.h"
#include "archive/names/own_files.h"
#include "archive/run/prefetcher.h"
#include "archive/run/rebuild.h"
#include "archive/run/workspace.h"
#include "platform/filesys.h"

#include <utility>

namespace qb {
namespace {

// The free space last asked of the file system that receives the scratch
// files, and what the run had written to them by then.
struct FreeSpace {
    uint64_t bytes = 0;
    uint64_t written_then = 0;
    bool known = false;
};

// How far below the free space last asked a file's need must stay for the
// answer to stand without asking again. The run's own writes since are
// subtracted; this covers what the system rounds them up to and what other
// programs write meanwhile. Nearer the limit every file asks, so that a disk
// close to full is judged as each file comes.
inline constexpr uint64_t FREE_SPACE_MARGIN = uint64_t{4} << 20;

// The state of one run, as the merge walks the name list and the directory.
struct UpdateRun {
    const Session* s = nullptr;
    plat::File* archive = nullptr;  // the old archive, or null for a new one; member data is read here
    DirCursor records;              // the old archive's records, read in order (through a second handle when
                                    // one can be had, so that reading data does not move the records' handle)
    Rebuild rb;
    OwnFiles own;             // the archive's own files, never stored
    uint16_t count = 0;       // entries the new archive will have
    uint16_t files_done = 0;  // files stored in this run
    uint32_t old_length = 0;  // content_length of the old archive
    FreeSpace free;
};

enum class Place : uint8_t { add, replace };

// Copies the old members that sort before part and tells whether part
// replaces the next one (left in *old) or is added. False when the copy or a
// read of the old archive failed.
bool merge_up_to(UpdateRun* run, const char* part, Place* place, DirEntry* old) {
    *place = Place::add;
    if (!run->archive) return true;
    CursorStep step;
    while ((step = next_dir_record(&run->records, old)) == CursorStep::record) {
        int c = compare_entry_names(old->name, part);
        if (c > 0) {
            // Read again for the next name.
            seek_dir_record(&run->records, static_cast<uint16_t>(run->records.next - 1));
            return true;
        }
        if (c == 0) {
            *place = Place::replace;
            return true;
        }
        if (!copy_member(run->archive, *old, &run->rb)) return false;
    }
    if (step == CursorStep::failed) run->rb.failed = true;
    return !run->rb.failed;
}

// True when the file system that receives the scratch files has room for a
// new archive of the old one's length plus this file. The free space is
// asked again only when the last answer, less what the run wrote since, is
// within FREE_SPACE_MARGIN of the need. When it cannot be told, the checked
// writes of the rebuild are the guard.
bool room_for(UpdateRun* run, uint32_t file_length) {
    uint32_t records_bytes = 0;
    plat::file_tell(run->rb.dir, &records_bytes);
    uint64_t written = uint64_t{run->rb.data_end} + records_bytes;
    uint64_t need = uint64_t{run->old_length} + file_length;
    FreeSpace* f = &run->free;
    if (f->known && need + (written - f->written_then) + FREE_SPACE_MARGIN < f->bytes) return true;
    f->known = plat::fs_free_bytes(run->s->names.folder, &f->bytes);
    f->written_then = written;
    return !f->known || need < f->bytes;
}

// Reads one version of the file f of length bytes and packs it (or takes
// what was packed ahead) and appends it to the new archive, and closes f. False, after
// reporting why, when memory or the codec failed, or the file could not be
// read or changed while it was; the caller then undoes the name. A failed
// write of the new archive is left in run->rb.failed.
bool store_file(UpdateRun* run, plat::FileHandle f, FileAhead* a, const char* name, const char* part, uint32_t length) {
    PackedMember m;
    PackResult r = file_at_turn(a, writers_compression(run->s->compress_members), Unpacked::refuse, &m,
                                [&](PackedMember* into) { return read_version(f.get(), Measure::content, &length, into); });
    if (r == PackResult::unreadable) report(run->s->reporter, Event::cannot_read, name);
    if (r == PackResult::changed) report(run->s->reporter, Event::changed_while_read, name);
    report_packing(run->s->reporter, r);
    if (r != PackResult::ok) return false;
    DirEntry e;
    set_entry_name(&e, part);
    e.type = m.type;
    store_member(&run->rb, e, m.bytes(), m.size);
    release_member(&m);
    return true;
}

// Hands a file to a worker to classify, read and pack ahead of its turn.
bool read_file_ahead(void* update_run, uint16_t i, FileAhead* a) {
    const UpdateRun& run = *static_cast<const UpdateRun*>(update_run);
    a->start_named(*run.s, run.own, i, Measure::content);
    return true;
}

// How the update words the files it refuses.
constexpr RefusalEvents UPDATE_REFUSALS = {.not_found = Event::update_not_found,
                                           .not_regular = Event::not_regular,
                                           .unreadable = Event::cannot_read,
                                           .folder_changed = Event::folder_changed,
                                           .too_large = Event::update_too_large};

// Handles name number i. False when the run must stop (a read of the old
// archive or a write of the new one failed). A name whose bytes were read
// ahead was classified then; the turn goes on from its verdict.
bool update_one(UpdateRun* run, uint16_t i, Prefetcher<FileAhead>* ahead) {
    const Session& s = *run->s;
    const char* name = s.work->names.name(i);
    const char* part = s.work->names.part[i];
    FileAhead* a = nullptr;
    FileCheck c = check_at_turn(ahead, i, &a, s, run->own, Measure::content);
    // A file too large is told so only once there is room for it.
    if (c.verdict != FileVerdict::too_large && refuse_file(s, c, name, UPDATE_REFUSALS)) return true;
    plat::FileHandle f(c.f);
    if (!room_for(run, c.length)) {
        report(s.reporter, Event::no_disk_space);
        return true;
    }
    if (refuse_file(s, c, name, UPDATE_REFUSALS)) return true;

    Place place = Place::add;
    DirEntry old;
    if (!merge_up_to(run, part, &place, &old)) return false;
    if (place == Place::add && run->count == MAX_MEMBERS) {
        // One more record would wrap the 16-bit count to 0 and lose the directory.
        report(s.reporter, Event::archive_full, name, static_cast<unsigned>(MAX_MEMBERS));
        return true;
    }
    report(s.reporter, place == Place::replace ? Event::updating : Event::adding, part);
    ahead->advance(i);
    bool stored = store_file(run, std::move(f), a, name, part, c.length);
    if (stored) {
        if (place == Place::add) ++run->count;
        ++run->files_done;
    } else if (place == Place::replace) {
        // The old member stays, in its place in the order.
        copy_member(run->archive, old, &run->rb);
    }
    return !run->rb.failed;
}

// Handles the names in turn, until the last or one after which the run must stop.
void update_names(UpdateRun* run) {
    Prefetcher<FileAhead> ahead(run->s->work->names.count, plat::jobs_ahead(), read_file_ahead, run);
    for (uint16_t i = 0; i < run->s->work->names.count && !run->rb.failed; ++i) {
        if (!update_one(run, i, &ahead)) return;
        ahead.advance(i);
    }
}

}  // namespace

int update_archive(const Session& s, plat::File* archive) {
    UpdateRun run;
    run.s = &s;
    run.archive = archive;
    if (!begin_rebuild(s, &run.rb)) {
        plat::file_close(archive);
        return EXIT_FAILED;
    }
    plat::File* second = nullptr;
    if (archive) {
        second = plat::file_open_again(archive, s.names.path);
        if (!content_length(archive, &run.old_length) ||
            !open_dir_cursor(second ? second : archive, s.tail_fill, &run.records)) {
            run.rb.failed = true;
        }
        run.count = run.records.count;
    }
    find_own_files(s, &run.own);
    update_names(&run);
    if (run.files_done == 0 && !run.rb.failed) {
        abandon_rebuild(&run.rb);
        plat::file_close(second);
        plat::file_close(archive);
        return EXIT_FAILED;
    }
    if (archive && !run.rb.failed) copy_remaining_members(&run.records, archive, &run.rb);
    plat::file_close(second);
    return complete_rebuild(s, &run.rb, archive, run.count) ? EXIT_OK : EXIT_FAILED;
}

}  // namespace qb
