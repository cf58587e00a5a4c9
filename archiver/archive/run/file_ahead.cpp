// The job that reads a file of the name list ahead of its turn (file_ahead.h).
#include "archive/run/file_ahead.h"

#include "platform/files.h"

namespace qb {
namespace {

// The job, on a worker: it changes nothing of the run but *a. What it
// cannot settle is left to the turn.
void read_file(void* arg) {
    auto* a = static_cast<FileAhead*>(arg);
    FileCheck c = classify_ahead(*a->s, *a->own, a->spelt, a->folder, a->measure);
    if (!c.f) return;
    PackedMember m;
    PackResult r = read_version(c.f, a->measure, &c.length, &m);
    plat::file_close(c.f);
    c.f = nullptr;
    // The verdict of the version read.
    c.verdict = length_verdict(c.length, a->s->compress_members);
    a->held = pack_in_job(r, m, writers_compression(a->s->compress_members), &a->pack);
    a->check = c;
}

}  // namespace

void FileAhead::start(const Session& session, const OwnFiles& own_files, uint16_t i, Measure how) {
    // A name that does not fit is left to its turn.
    if (!plat::fs_spelling(session.work->names.name(i), spelt, sizeof spelt, &folder)) return;
    s = &session;
    own = &own_files;
    measure = how;
    job.run = read_file;
    job.arg = this;
    // A file to compress is worth a worker whatever its length: its open,
    // measure and read go with it, off the main thread. One stored as it is
    // is not: the host's pool leaves its job to the turn, which runs it on
    // the main thread (the Windows pool does not weigh jobs, and hands it to
    // a worker all the same).
    job.work = session.compress_members ? plat::WORK_WORTH_A_WORKER : 0;
    started = true;
    plat::job_start(&job);
}

void FileAhead::wait() {
    if (!started) return;
    plat::job_wait(&job);
    started = false;
}

}  // namespace qb
