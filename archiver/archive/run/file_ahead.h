// A file of the name list classified, read and packed ahead of its turn: the
// entry the update and the quick update read ahead (prefetcher.h), by a job
// that a worker runs whole: the open, the measure, the read, the compression
// and the close.
#pragma once

#include "archive/run/classify.h"
#include "archive/run/member_packer.h"
#include "archive/run/name_list.h"
#include "archive/run/prefetcher.h"
#include "archive/run/session.h"
#include "platform/workers.h"

namespace qb {

struct FileAhead {
    FileCheck check;    // its verdict, one that reaches the packer (check.f closed)
    bool held = false;  // pack holds the file's bytes: the turn takes them, and check, from here
    PackAhead pack;
    bool started = false;  // job was started and not yet waited for
    plat::Job job;
    // What the job reads: a name of s's list, spelt as on the disk
    // (fs_spelling, on the main thread), by s and own's rules.
    const Session* s = nullptr;
    const OwnFiles* own = nullptr;
    char spelt[MAX_LINE_CHARS + 1] = {};
    plat::FileKey folder;  // the folder it was found in (fs_spelling)
    Measure measure = Measure::content;

    // Starts the job that classifies (classify_ahead), reads one version of
    // (read_version) and packs name number i of s's list into this entry.
    // Starts nothing for a name whose spelling does not fit spelt.
    void start(const Session& s, const OwnFiles& own, uint16_t i, Measure measure);

    // Waits for the job, for the name's turn; what it held is then here.
    void wait();

    void drop() {
        wait();
        if (held) drop_pack(&pack);
        held = false;
    }
};

// The verdict of name number i at its turn: what a worker found when the
// file was read ahead (once its job is done), else the turn's own
// classification. *a is its entry, null where nothing was read ahead.
[[gnu::always_inline]] inline FileCheck check_at_turn(Prefetcher<FileAhead>* ahead, uint16_t i, FileAhead** a,
                                                      const Session& s, const OwnFiles& own, Measure measure) {
    *a = ahead->take(i);
    if (*a) (*a)->wait();
    return *a && (*a)->held ? (*a)->check : classify_file(s, own, s.work->names.name(i), measure);
}

}  // namespace qb
