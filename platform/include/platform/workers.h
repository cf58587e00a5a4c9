// Workers: jobs that run beside the main thread. A job may compute over
// memory blocks, obtain and release blocks (memory.h) and its thread's area
// (thread_area.h), and open, measure, read and close a file that is to be
// stored; nothing else: it writes no file, renames, locks or removes
// nothing, never touches the archive or a scratch file, and prints nothing.
// Whoever starts a job reads its results only after job_wait and acts on
// them at the job's turn: every outcome, message and write stays on the
// main thread, in the order of a one-thread run. The host and Windows run
// jobs on a few threads, started as jobs pile up; the DOS backend (one
// thread) runs each job at once inside job_start.
#pragma once

#include <cstdint>

namespace plat {

// A job's work is measured in the time the encoder takes over one byte: a job
// of less than this costs less than handing it to another thread (queueing,
// waking a worker, its caches filling with the job's bytes), and is run by
// whoever waits for it.
inline constexpr uint32_t WORK_WORTH_A_WORKER = 4096;

struct Job {
    void (*run)(void* arg) = nullptr;  // called once, on some thread, with arg
    void* arg = nullptr;
    uint32_t work = 0;  // how long it runs, in bytes the encoder would take as long over
    uint8_t state = 0;  // the backend's own: not started, queued, running, done, left to the waiter
};

}  // namespace plat

// MAX_JOBS_AHEAD, the most jobs jobs_ahead() ever allows in flight (0 where
// there is one thread), and jobs_ahead, job_start and job_wait, declared or
// defined for the target.
#include "workers_target.h"
