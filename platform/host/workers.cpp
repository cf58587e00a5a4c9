// Host backend of the workers: up to MAX_WORKERS threads, sized at the first
// jobs_ahead() of the run and started as the jobs come (a run of a few
// members starts none: a thread costs about a millisecond to start and end),
// never stopped (they wait on a condition variable until the process ends),
// taking jobs from one queue in the order they were started. Only the main
// thread starts and waits for jobs.
#include "platform/workers.h"

#include <pthread.h>
#include <sched.h>

#include <condition_variable>
#include <mutex>

#include "sys.h"

namespace plat {
namespace {

// The cores past the main thread's that a run uses, and the jobs it may keep
// in flight: each holds a member's bytes, their compressed form and a
// dictionary (under 200 KB), so memory stays at a few megabytes.
constexpr uint16_t JOBS_PER_WORKER = 2;
constexpr uint16_t MAX_WORKERS = MAX_JOBS_AHEAD / JOBS_PER_WORKER;
constexpr uint16_t QUEUE_SLOTS = MAX_JOBS_AHEAD;
constexpr uint16_t MAX_JOBS_PER_WAKE = 4;

enum State : uint8_t { not_started, queued, running, done };

// Job::state is written under the pool's lock and read without it by a
// waiter that spins, so every access is atomic.
uint8_t state_of(const Job* job) { return __atomic_load_n(&job->state, __ATOMIC_ACQUIRE); }
void set_state(Job* job, State s) { __atomic_store_n(&job->state, static_cast<uint8_t>(s), __ATOMIC_RELEASE); }

// A member's job takes tens of microseconds: the waiter looks this many times
// before it sleeps, which costs a wake-up as long as the job itself.
constexpr int SPINS_BEFORE_SLEEP = 20000;

void pause_briefly() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

struct Pool {
    std::mutex lock;
    std::condition_variable work_ready;  // a job was queued
    std::condition_variable job_done;    // a worker finished a job
    Job* queue[QUEUE_SLOTS] = {};        // ring of queued jobs; a slot the main thread took back is null
    uint16_t head = 0;                   // next slot a worker looks at
    uint16_t queued_slots = 0;           // slots from head on in use (null ones included)
    uint16_t pending = 0;                // queued jobs no thread has taken
    uint16_t sleeping = 0;               // workers waiting for work
    uint16_t planned = 0;                // workers the run may have
    uint16_t workers = 0;                // workers started
    uint16_t jobs_per_wake = 1;          // pending jobs that make one more worker worth waking or starting
    uint32_t jobs_started = 0;           // jobs handed to the queue in this run
    bool sized = false;
};

// Never destroyed: the workers wait on its condition variables until the
// process ends, and destroying one that has waiters blocks.
Pool& pool() {
    static Pool* p = new Pool;
    return *p;
}

void* worker_body(void*) {
    Pool& p = pool();
    std::unique_lock<std::mutex> held(p.lock);
    for (;;) {
        ++p.sleeping;
        p.work_ready.wait(held, [&] { return p.queued_slots > 0; });
        --p.sleeping;
        Job* job = p.queue[p.head];
        p.queue[p.head] = nullptr;
        p.head = static_cast<uint16_t>((p.head + 1) % QUEUE_SLOTS);
        --p.queued_slots;
        if (!job) continue;
        --p.pending;
        set_state(job, running);
        held.unlock();
        job->run(job->arg);
        held.lock();
        set_state(job, done);
        p.job_done.notify_all();
    }
}

// Drops the slots of jobs the main thread took back, which a sleeping worker
// has not yet passed over. With the pool's lock held.
void compact(Pool* p) {
    uint16_t kept = 0;
    for (uint16_t i = 0; i < p->queued_slots; ++i) {
        Job* job = p->queue[(p->head + i) % QUEUE_SLOTS];
        p->queue[(p->head + i) % QUEUE_SLOTS] = nullptr;
        if (job) p->queue[(p->head + kept++) % QUEUE_SLOTS] = job;
    }
    p->queued_slots = kept;
}

uint16_t usable_cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    int n = CPU_COUNT(&set);
    return static_cast<uint16_t>(n < 1 ? 1 : n);
}

void size_pool(Pool* p) {
    p->sized = true;
    uint16_t wanted = static_cast<uint16_t>(usable_cores() - 1);
    p->planned = wanted < MAX_WORKERS ? wanted : MAX_WORKERS;
    p->jobs_per_wake = p->planned < MAX_JOBS_PER_WAKE ? p->planned : MAX_JOBS_PER_WAKE;
    if (p->jobs_per_wake == 0) p->jobs_per_wake = 1;
}

// Starts one more worker once the run has started enough jobs for it: the
// k-th after k x jobs_per_wake jobs, so that which threads a run starts
// depends on its jobs alone. A thread that cannot be had leaves the run with
// the ones it has (none: the main thread runs every job).
void start_worker_when_due(Pool* p) {
    if (p->workers >= p->planned || p->jobs_started < (p->workers + 1u) * p->jobs_per_wake) return;
    pthread_t t;
    if (host::sys().thread_start(&t, worker_body, nullptr) != 0) {
        p->planned = p->workers;
        return;
    }
    pthread_detach(t);
    ++p->workers;
}

}  // namespace

uint16_t jobs_ahead() {
    Pool& p = pool();
    if (!p.sized) size_pool(&p);
    return static_cast<uint16_t>(p.planned * JOBS_PER_WORKER);
}

void job_start(Job* job) {
    Pool& p = pool();
    {
        std::lock_guard<std::mutex> held(p.lock);
        if (p.planned > 0) {
            ++p.jobs_started;
            start_worker_when_due(&p);
        }
        if (p.queued_slots == QUEUE_SLOTS) compact(&p);
        // Queued while the run may have workers: one not yet started, or
        // none at all, leaves its jobs to the waiter.
        if (p.planned > 0 && p.queued_slots < QUEUE_SLOTS) {
            set_state(job, queued);
            p.queue[(p.head + p.queued_slots) % QUEUE_SLOTS] = job;
            ++p.queued_slots;
            ++p.pending;
            // A wake-up costs the starting thread about as much as a short
            // job, so workers are woken only as the queue grows past what the
            // awake ones take. A job still queued when it is waited for is
            // run by the waiter, so none is left behind.
            uint16_t awake = static_cast<uint16_t>(p.workers - p.sleeping);
            if (p.sleeping > 0 && p.pending >= (awake + 1) * p.jobs_per_wake) p.work_ready.notify_one();
            return;
        }
    }
    job->run(job->arg);
    set_state(job, done);
}

void job_wait(Job* job) {
    Pool& p = pool();
    for (int i = 0; i < SPINS_BEFORE_SLEEP && state_of(job) == running; ++i) pause_briefly();
    std::unique_lock<std::mutex> held(p.lock);
    if (state_of(job) == queued) {
        // No worker has it yet: take it back and run it here.
        for (uint16_t i = 0; i < p.queued_slots; ++i) {
            uint16_t slot = static_cast<uint16_t>((p.head + i) % QUEUE_SLOTS);
            if (p.queue[slot] == job) p.queue[slot] = nullptr;
        }
        --p.pending;
        set_state(job, running);
        held.unlock();
        job->run(job->arg);
        held.lock();
    } else {
        p.job_done.wait(held, [&] { return state_of(job) != running; });
    }
    set_state(job, not_started);
}

}  // namespace plat
