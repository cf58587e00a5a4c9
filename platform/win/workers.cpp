// Windows backend of the workers, in the host's shape (host/workers.cpp): up
// to MAX_WORKERS threads, one fewer than the cores the process may use,
// sized at the first jobs_ahead() of the run and started as the jobs come
// (one more whenever a job is queued that no sleeping worker will take),
// never stopped, taking jobs from one queue in the order they were started.
// A job lighter than WORK_WORTH_A_WORKER is left to its job_wait. Only the
// main thread starts and waits for jobs; while it waits for one a worker
// runs, it runs the queued ones itself. The main thread's area is taken
// before the first worker starts, and a worker whose area cannot be had is
// not there, so that a tight limit leaves fewer workers, never a job that
// fails for want of memory.
#include "platform/workers.h"

#include "platform/thread_area.h"
#include "win.h"

namespace plat {
namespace {

// As on the host: four jobs a worker in flight keep every worker fed while
// the main thread writes, each holding under 200 KB.
constexpr uint16_t MAX_WORKERS = 8;
constexpr uint16_t JOBS_PER_WORKER = 4;
constexpr uint16_t QUEUE_SLOTS = MAX_JOBS_AHEAD;

enum State : uint8_t { not_started, queued, running, done, left_to_waiter };

// Job::state is written under the pool's lock and read without it by a
// waiter that looks before it takes the lock, so every access is atomic.
uint8_t state_of(const Job* job) { return __atomic_load_n(&job->state, __ATOMIC_ACQUIRE); }
void set_state(Job* job, State s) { __atomic_store_n(&job->state, static_cast<uint8_t>(s), __ATOMIC_RELEASE); }

struct Pool {
    SRWLOCK lock = SRWLOCK_INIT;
    CONDITION_VARIABLE work_ready = CONDITION_VARIABLE_INIT;  // a job was queued
    CONDITION_VARIABLE job_done = CONDITION_VARIABLE_INIT;    // a worker finished a job
    Job* queue[QUEUE_SLOTS] = {};  // ring of queued jobs; a slot the main thread took back is null
    uint16_t head = 0;             // next slot a worker looks at
    uint16_t queued_slots = 0;     // slots from head on in use (null ones included)
    uint16_t pending = 0;          // queued jobs no thread has taken
    uint16_t sleeping = 0;         // workers waiting for work
    uint16_t waking = 0;           // of those, the ones woken and not yet up
    uint16_t planned = 0;          // workers the run may have
    uint16_t workers = 0;          // workers started
    bool sized = false;
};

Pool g_pool;

// The oldest queued job, taken off the queue; null when none is queued.
// With the pool's lock held.
Job* take_oldest(Pool* p) {
    while (p->queued_slots > 0) {
        Job* job = p->queue[p->head];
        p->queue[p->head] = nullptr;
        p->head = static_cast<uint16_t>((p->head + 1) % QUEUE_SLOTS);
        --p->queued_slots;
        if (job) {
            --p->pending;
            set_state(job, running);
            return job;
        }
    }
    return nullptr;
}

// Runs a job taken off the queue, with the lock released meanwhile.
void run_taken(Pool* p, Job* job) {
    ReleaseSRWLockExclusive(&p->lock);
    job->run(job->arg);
    AcquireSRWLockExclusive(&p->lock);
    set_state(job, done);
}

DWORD WINAPI worker_body(void*) {
    Pool& p = g_pool;
    // Every job may run the codec, which needs the thread's area.
    bool equipped = thread_area(THREAD_AREA_BYTES) != nullptr;
    AcquireSRWLockExclusive(&p.lock);
    if (!equipped) {
        // The jobs it would have taken stay queued for the others and for
        // the main thread, which runs what no worker takes.
        --p.workers;
        p.planned = p.workers;
        ReleaseSRWLockExclusive(&p.lock);
        return 0;
    }
    for (;;) {
        // A worker woken for a job that the main thread took back meanwhile
        // sleeps again, no longer counted as waking.
        ++p.sleeping;
        while (p.pending == 0) {
            SleepConditionVariableSRW(&p.work_ready, &p.lock, INFINITE, 0);
            if (p.waking > 0) --p.waking;
        }
        --p.sleeping;
        while (Job* job = take_oldest(&p)) {
            run_taken(&p, job);
            WakeAllConditionVariable(&p.job_done);
        }
    }
}

// Drops the slots of jobs the main thread took back, which no worker has
// passed over yet. With the pool's lock held.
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
    DWORD_PTR mine = 0;
    DWORD_PTR system = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &mine, &system) || mine == 0) return 1;
    return static_cast<uint16_t>(__builtin_popcountll(mine));
}

// Starts one more worker for a job just queued that no worker is free to
// take. A thread that cannot be had leaves the run with the ones it has
// (none: the main thread runs every job). The main thread has its area
// before the first worker starts. With the pool's lock held.
void start_worker_when_due(Pool* p) {
    if (p->workers >= p->planned || p->pending <= p->sleeping) return;
    if (p->workers == 0 && !thread_area(THREAD_AREA_BYTES)) {
        p->planned = 0;
        return;
    }
    HANDLE t = CreateThread(nullptr, 0, worker_body, nullptr, 0, nullptr);
    if (!t) {
        p->planned = p->workers;
        return;
    }
    CloseHandle(t);
    ++p->workers;
}

}  // namespace

uint16_t jobs_ahead() {
    Pool& p = g_pool;
    if (!p.sized) {
        p.sized = true;
        uint16_t wanted = static_cast<uint16_t>(usable_cores() - 1);
        p.planned = wanted < MAX_WORKERS ? wanted : MAX_WORKERS;
    }
    uint32_t ahead = uint32_t{p.planned} * JOBS_PER_WORKER;
    return static_cast<uint16_t>(ahead < MAX_JOBS_AHEAD ? ahead : MAX_JOBS_AHEAD);
}

void job_start(Job* job) {
    Pool& p = g_pool;
    if (job->work >= WORK_WORTH_A_WORKER) {
        AcquireSRWLockExclusive(&p.lock);
        if (p.queued_slots == QUEUE_SLOTS) compact(&p);
        if (p.planned > 0 && p.queued_slots < QUEUE_SLOTS) {
            set_state(job, queued);
            p.queue[(p.head + p.queued_slots) % QUEUE_SLOTS] = job;
            ++p.queued_slots;
            ++p.pending;
            start_worker_when_due(&p);
            // One sleeping worker is woken for each job that the ones
            // already woken will not take.
            if (p.sleeping > p.waking && p.pending > p.waking) {
                ++p.waking;
                WakeConditionVariable(&p.work_ready);
            }
            ReleaseSRWLockExclusive(&p.lock);
            return;
        }
        ReleaseSRWLockExclusive(&p.lock);
    }
    set_state(job, left_to_waiter);
}

void job_wait(Job* job) {
    Pool& p = g_pool;
    if (state_of(job) == left_to_waiter) {
        job->run(job->arg);
        set_state(job, not_started);
        return;
    }
    AcquireSRWLockExclusive(&p.lock);
    for (uint8_t s = state_of(job); s == queued || s == running; s = state_of(job)) {
        if (s == queued) {
            // No worker has it yet: take it back and run it here.
            for (uint16_t i = 0; i < p.queued_slots; ++i) {
                uint16_t slot = static_cast<uint16_t>((p.head + i) % QUEUE_SLOTS);
                if (p.queue[slot] == job) p.queue[slot] = nullptr;
            }
            --p.pending;
            set_state(job, running);
            run_taken(&p, job);
            break;
        }
        // A worker runs it: the jobs queued behind it are run here meanwhile.
        if (Job* other = take_oldest(&p)) {
            run_taken(&p, other);
            continue;
        }
        SleepConditionVariableSRW(&p.job_done, &p.lock, INFINITE, 0);
    }
    set_state(job, not_started);
    ReleaseSRWLockExclusive(&p.lock);
}

}  // namespace plat
