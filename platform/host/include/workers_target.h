// Host form of the workers: threads behind a queue, declared here and kept
// in host/workers.cpp.
#pragma once

#include <cstdint>

namespace plat {

struct Job;

inline constexpr uint16_t MAX_JOBS_AHEAD = 16;

// How many jobs a caller may have started and not yet waited for. 0 when the
// run has no worker (one core, or no thread could be started): the caller
// then works as a one-thread program does. The first call sizes the pool.
uint16_t jobs_ahead();

// Hands the job to a worker, or leaves it to job_wait when its work is below
// WORK_WORTH_A_WORKER, there is no worker or the queue is full. The job must
// not be started again before job_wait. Jobs must not wait for one another:
// any of them may run on the thread that waits for another.
void job_start(Job* job);

// Returns once the job has run; what it wrote is then visible here. A job no
// worker has taken is run here instead, and while a worker runs it this
// thread runs the oldest jobs still queued rather than wait idle.
void job_wait(Job* job);

}  // namespace plat
