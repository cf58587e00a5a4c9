// Host form of the workers: threads behind a queue, declared here and kept
// in host/workers.cpp.
#pragma once

#include <cstdint>

namespace plat {

struct Job;

// How many jobs a caller may have started and not yet waited for. 0 when the
// run has no worker (one core, or no thread could be started): the caller
// then works as a one-thread program does. The first call starts the workers.
uint16_t jobs_ahead();

// Hands the job to a worker, or runs it here at once when there is no worker
// or the queue is full. The job must not be started again before job_wait.
void job_start(Job* job);

// Returns once the job has run; what it wrote is then visible here. A job no
// worker has taken yet is run here instead.
void job_wait(Job* job);

}  // namespace plat
