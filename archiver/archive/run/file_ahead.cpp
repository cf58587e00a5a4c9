// The jobs that read a file ahead of its turn (file_ahead.h), one for each
// way a command finds its files. Each changes nothing of the run but its
// entry, and what it cannot settle is left to the turn.
#include "archive/run/file_ahead.h"

#include <cstring>

#include "platform/files.h"
#include "platform/tree.h"

namespace qb {
namespace {

// A name of the list, opened as spelt on the disk.
void read_named(void* arg) {
    auto* a = static_cast<FileAhead*>(arg);
    FileCheck c = classify_ahead(*a->s, *a->own, a->spelt, a->key, a->measure);
    if (!c.f) return;
    PackedMember m;
    PackResult r = read_version(c.f, a->measure, &c.length, &m);
    plat::file_close(c.f);
    c.f = nullptr;
    // The verdict of the version read.
    c.verdict = length_verdict(c.length, a->s->compress_members);
    pack_in_job(r, m, a->compress, &a->pack);
    a->check = c;
}

// A path a walk made, opened from the folder the walk began at with no link
// followed below it, and only as the file the walk saw.
void read_path(void* arg) {
    auto* a = static_cast<FileAhead*>(arg);
    plat::File* f = plat::fs_open_walked(a->spelt, a->top, a->key);
    FileCheck c;
    if (!f) return;
    if (measure_open(f, a->measure, &c.length)) c.verdict = length_verdict(c.length, false);
    if (c.verdict == FileVerdict::store_as_is) {
        PackedMember m;
        PackResult r = read_version(f, a->measure, &c.length, &m);
        // A version read once more has a length of its own.
        if (!plat::file_length(f, &a->full_length)) a->full_length = c.length;
        a->read_failed = plat::file_error(f) != plat::FileError::none;
        pack_in_job(r, m, a->compress, &a->pack);
        a->check = c;
    }
    plat::file_close(f);
}

// An entry a walk found, opened from its folder: one piece of it.
void read_entry(void* arg) {
    auto* a = static_cast<FileAhead*>(arg);
    plat::File* f = plat::fs_open_scanned(a->folder, *a->entry);
    uint32_t length = 0;
    if (!f || !plat::file_length(f, &length) || length != a->entry->size_bytes || !plat::file_seek_set(f, a->offset)) {
        plat::file_close(f);
        return;
    }
    PackedMember m;
    PackResult r = read_member(f, a->piece_bytes, &m);
    a->read_failed = plat::file_error(f) != plat::FileError::none;
    if (a->one_piece) a->version = plat::file_recheck(f);
    pack_in_job(r, m, a->compress, &a->pack);
    // The turn looks at a file of several pieces again after its last, and
    // reads a changed one once more, through the handle opened before its
    // first.
    bool kept = a->pack.holds() && (a->one_piece ? a->version == plat::FileVersion::changed : a->offset == 0);
    if (kept) {
        a->watch = f;
    } else {
        plat::file_close(f);
    }
}

}  // namespace

void FileAhead::start_named(const Session& session, const OwnFiles& own_files, uint16_t i, Measure how) {
    // A name that does not fit is left to its turn.
    if (!plat::fs_spelling(session.work->names.name(i), spelt, sizeof spelt, &key)) return;
    s = &session;
    own = &own_files;
    measure = how;
    compress = writers_compression(session.compress_members);
    // A file to compress is worth a worker whatever its length: its open,
    // measure and read go with it, off the main thread. One stored as it is
    // is not: the pool leaves its job to the turn, which runs it on the main
    // thread.
    launch(read_named, session.compress_members ? plat::WORK_WORTH_A_WORKER : 0);
}

void FileAhead::start_path(const char* path, uint32_t top_bytes, const plat::FileKey& walked, Measure how,
                           Compression c) {
    size_t n = strnlen(path, sizeof spelt);
    if (n == sizeof spelt) return;
    std::memcpy(spelt, path, n + 1);
    top = top_bytes;
    key = walked;
    measure = how;
    compress = c;
    launch(read_path, plat::WORK_WORTH_A_WORKER);
}

void FileAhead::start_entry(plat::DirScan* scan, const plat::DirItem& item, uint32_t from, uint16_t bytes, bool whole,
                            Compression c) {
    folder = scan;
    entry = &item;
    offset = from;
    piece_bytes = bytes;
    one_piece = whole;
    compress = c;
    // However small the file, its open, its look and its read are worth a
    // worker: they are most of what packing a small file costs.
    launch(read_entry, plat::WORK_WORTH_A_WORKER);
}

void FileAhead::launch(void (*run)(void*), uint32_t work) {
    job.run = run;
    job.arg = this;
    job.work = work;
    started = true;
    plat::job_start(&job);
}

void FileAhead::wait() {
    if (!started) return;
    plat::job_wait(&job);
    started = false;
}

void FileAhead::drop() {
    wait();
    if (pack.holds()) drop_pack(&pack);
    plat::file_close(watch);
    *this = FileAhead{};
}

}  // namespace qb
