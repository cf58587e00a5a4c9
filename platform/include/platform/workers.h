// Workers: jobs of pure computation over memory blocks (the codec over a
// member's bytes) run beside the main thread. A job makes no system call,
// prints nothing and obtains no memory (but the codec's table of its thread,
// obtained once per thread); whoever starts it has read its input and
// obtained its blocks, and reads its results only after job_wait. The
// host runs jobs on a few threads started once per run; the DOS backend (one
// thread) runs each job at once inside job_start.
#pragma once

#include <cstdint>

namespace plat {

// The most jobs jobs_ahead() ever allows in flight.
inline constexpr uint16_t MAX_JOBS_AHEAD = 16;

struct Job {
    void (*run)(void* arg) = nullptr;  // called once, on some thread, with arg
    void* arg = nullptr;
    uint8_t state = 0;  // the backend's own: not started, queued, running, done
};

}  // namespace plat

// jobs_ahead, job_start and job_wait, declared or defined for the target.
#include "workers_target.h"
