// DOS form of the workers: there is one thread, so a job runs at once when it
// is started and callers never read ahead.
#pragma once

#include <cstdint>

namespace plat {

inline constexpr uint16_t MAX_JOBS_AHEAD = 0;

inline constexpr uint16_t jobs_ahead() { return 0; }

inline void job_start(Job* job) { job->run(job->arg); }

inline void job_wait(Job*) {}

}  // namespace plat
