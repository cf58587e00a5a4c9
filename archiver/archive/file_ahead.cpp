// The job that reads a file of the name list ahead of its turn (file_ahead.h).
#include "archive/file_ahead.h"

namespace qb {
namespace {

// The job, on a worker: it changes nothing of the run but *a. What it
// cannot settle is left to the turn.
void read_file(void* arg) {
    auto* a = static_cast<FileAhead*>(arg);
    FileCheck c = classify_ahead(*a->s, *a->own, a->s->work->names.name(a->name), a->measure);
    if (!c.f) return;
    a->held = pack_in_job(c.f, static_cast<uint16_t>(c.length), writers_compression(a->s->compress_members), &a->pack);
    plat::file_close(c.f);
    c.f = nullptr;
    a->check = c;
}

}  // namespace

void FileAhead::start(const Session& session, const OwnFiles& own_files, uint16_t i, Measure how) {
    s = &session;
    own = &own_files;
    name = i;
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
