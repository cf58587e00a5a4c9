// A file to store, read ahead of its turn (prefetcher.h) by one job that a
// worker runs whole: the open, the measure, the read, the compression and
// the close. Every command that stores files reads them ahead through it:
// the update and the quick update a name of their list, opened as the disk
// spells it; qbtool's pack a file its walk found, opened from the folder the
// walk read. What the job cannot settle it leaves to the turn, which does it
// again as a run on one thread does, and alone reports.
#pragma once

#include "archive/run/classify.h"
#include "archive/run/member_packer.h"
#include "archive/run/name_list.h"
#include "archive/run/prefetcher.h"
#include "archive/run/session.h"
#include "archive/run/workspace.h"
#include "platform/filesys.h"
#include "platform/workers.h"

namespace qb {

struct FileAhead {
    // What the job found, to be read after wait().
    FileCheck check;           // the verdict on the version read, one that reaches the packer (check.f closed)
    PackAhead pack;            // that version's member: pack.holds() when the job read it
    uint32_t full_length = 0;  // the file's every byte, where check.length leaves a final 0x1A out
    bool read_failed = false;  // a read of the file failed (not the end of a file cut short)
    plat::FileVersion version = plat::FileVersion::same;  // a walk's file of one piece: the look after its read
    plat::File* watch = nullptr;  // a walk's file of several pieces, open since before its first: the turn's

    // What the job reads: a name of s's list, spelt as on the disk
    // (fs_spelling, on the main thread), passed over when it may be one of
    // own; or a path a walk made, never opened through a link; or the entry
    // a walk found in folder, opened from there, from offset on.
    const Session* s = nullptr;
    const OwnFiles* own = nullptr;
    char spelt[MAX_LINE_CHARS + 1] = {};
    // start_named: the folder the name was found in (fs_spelling); start_path:
    // the file itself, as the walk saw it.
    plat::FileKey key;
    uint32_t top = 0;  // start_path: the bytes of spelt that name the folder the walk began at
    plat::DirScan* folder = nullptr;
    const plat::DirItem* entry = nullptr;
    uint32_t offset = 0;       // an entry: where its piece begins
    uint16_t piece_bytes = 0;  // and its length
    bool one_piece = false;    // the piece is the whole file: the job looks at it again after the read
    Measure measure = Measure::content;
    Compression compress = Compression::none;
    bool started = false;  // job was started and not yet waited for
    plat::Job job;

    // Starts the job that classifies (classify_ahead), reads one version of
    // (read_version) and packs name number i of s's list. Starts nothing
    // for a name whose spelling does not fit spelt.
    void start_named(const Session& s, const OwnFiles& own, uint16_t i, Measure measure);

    // Starts the job that opens path, a file a walk found below the folder
    // its first top bytes name, as the walk saw it (its key): that folder as
    // spelt, and no link followed below it (fs_open_walked). It measures the
    // file as measure says, reads one version of it and packs it as c says.
    void start_path(const char* path, uint32_t top, const plat::FileKey& key, Measure measure, Compression c);

    // Starts the job that opens the regular file a walk found as entry in
    // folder (fs_open_scanned, which refuses another file under its name),
    // checks that its length is the walk's, and packs piece_bytes of it from
    // offset on as c says; with one_piece that is the whole file, looked at
    // again (file_recheck) after the read into version. The first piece of
    // several keeps its file open as watch.
    void start_entry(plat::DirScan* folder, const plat::DirItem& entry, uint32_t offset, uint16_t piece_bytes,
                     bool one_piece, Compression c);

    // Waits for the job, for the name's turn; what it found is then here.
    void wait();

    // Releases what the entry holds of its file.
    void drop();

    // Starts job, run with this entry, and marks it started.
    void launch(void (*run)(void*), uint32_t work);
};

// The verdict of name number i at its turn: what a worker found when the
// file was read ahead (once its job is done), else the turn's own
// classification. *a is its entry, null where nothing was read ahead.
[[gnu::always_inline]] inline FileCheck check_at_turn(Prefetcher<FileAhead>* ahead, uint16_t i, FileAhead** a,
                                                      const Session& s, const OwnFiles& own, Measure measure) {
    *a = ahead->take(i);
    if (*a) (*a)->wait();
    return *a && (*a)->pack.holds() ? (*a)->check : classify_file(s, own, s.work->names.name(i), measure);
}

// The member of a file at its turn: what its job packed when a holds it,
// else read_now(m) reads it here (read_member's or read_version's result)
// and it is compressed as c says, as a run on one thread does it.
template <typename ReadNow>
[[gnu::always_inline]] inline PackResult file_at_turn(FileAhead* a, Compression c, Unpacked unpacked, PackedMember* m,
                                                      ReadNow read_now) {
    if (a) a->wait();
    return pack_at_turn(a ? &a->pack : nullptr, c, unpacked, m, read_now);
}

}  // namespace qb
