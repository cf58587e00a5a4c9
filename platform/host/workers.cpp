// Host backend of the workers: up to MAX_WORKERS threads, sized at the first
// jobs_ahead() of the run and started as the jobs come (the k-th with the
// k-th job queued, so that a run whose jobs are all small starts none: a
// thread costs about a millisecond to start and end), never stopped (they
// wait on a condition variable until the process ends), taking jobs from one
// queue in the order they were started. Only the main thread starts and
// waits for jobs; while it waits for one a worker runs, it runs the queued
// ones itself. Memory goes to the main thread first: its area is taken
// before the first worker starts, and a worker whose thread or area cannot
// be had is not there, so that a tight limit leaves fewer workers, down to
// none, never a job that fails for want of memory.
#include "platform/workers.h"

#include <pthread.h>
#include <sched.h>

#include <condition_variable>
#include <mutex>
#include <new>

#include "platform/thread_area.h"
#include "sys.h"

namespace plat {
namespace {

// The cores past the main thread's that a run uses, and the jobs it keeps in
// flight: each holds a member's bytes, their compressed form and a
// dictionary (under 200 KB), so memory stays at a few megabytes. Four a
// worker keep every worker fed while the main thread writes.
constexpr uint16_t MAX_WORKERS = 8;
constexpr uint16_t JOBS_PER_WORKER = 4;
constexpr uint16_t QUEUE_SLOTS = MAX_JOBS_AHEAD;

enum State : uint8_t { not_started, queued, running, done, left_to_waiter };

// Job::state is written under the pool's lock and read without it by a
// waiter that spins, so every access is atomic.
uint8_t state_of(const Job* job) { return __atomic_load_n(&job->state, __ATOMIC_ACQUIRE); }
void set_state(Job* job, State s) { __atomic_store_n(&job->state, static_cast<uint8_t>(s), __ATOMIC_RELEASE); }

// A waiter with nothing queued to run looks this many times before it sleeps:
// the job it waits for is usually a short way from its end.
constexpr int SPINS_BEFORE_SLEEP = 2000;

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
    uint16_t waking = 0;                 // of those, the ones woken and not yet up
    uint16_t planned = 0;                // workers the run may have
    uint16_t workers = 0;                // workers started
    bool sized = false;
};

// Never destroyed: the workers wait on its condition variables until the
// process ends, and destroying one that has waiters blocks. Made in storage
// of its own, not from the heap, which may have nothing to give.
Pool& pool() {
    alignas(Pool) static unsigned char storage[sizeof(Pool)];
    static Pool* p = new (storage) Pool;
    return *p;
}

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
void run_taken(Job* job, std::unique_lock<std::mutex>* held) {
    held->unlock();
    job->run(job->arg);
    held->lock();
    set_state(job, done);
}

void* worker_body(void*) {
    Pool& p = pool();
    // Every job may run the codec, which needs the thread's area.
    bool equipped = thread_area(THREAD_AREA_BYTES) != nullptr;
    std::unique_lock<std::mutex> held(p.lock);
    if (!equipped) {
        // The jobs it would have taken stay queued for the others and for
        // the main thread, which runs what no worker takes.
        --p.workers;
        p.planned = p.workers;
        return nullptr;
    }
    for (;;) {
        // A worker woken for a job that the main thread took back meanwhile
        // sleeps again, no longer counted as waking: it would otherwise keep
        // every later job from waking another.
        ++p.sleeping;
        while (p.pending == 0) {
            p.work_ready.wait(held);
            if (p.waking > 0) --p.waking;
        }
        --p.sleeping;
        while (Job* job = take_oldest(&p)) {
            run_taken(job, &held);
            p.job_done.notify_all();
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
}

// Starts one more worker for a job just queued that no worker is free to
// take. A thread that cannot be had leaves the run with the ones it has
// (none: the main thread runs every job). The main thread, which runs what
// no worker takes, has its area before the first worker starts: where even
// that cannot be had, no worker's can, and the run has none.
void start_worker_when_due(Pool* p) {
    if (p->workers >= p->planned || p->pending <= p->sleeping) return;
    if (p->workers == 0 && !thread_area(THREAD_AREA_BYTES)) {
        p->planned = 0;
        return;
    }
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
    // Under the lock: the C interface's readers in several threads ask at once.
    std::lock_guard<std::mutex> held(p.lock);
    if (!p.sized) size_pool(&p);
    uint32_t ahead = uint32_t{p.planned} * JOBS_PER_WORKER;
    return static_cast<uint16_t>(ahead < MAX_JOBS_AHEAD ? ahead : MAX_JOBS_AHEAD);
}

void job_start(Job* job) {
    Pool& p = pool();
    if (job->work >= WORK_WORTH_A_WORKER) {
        std::lock_guard<std::mutex> held(p.lock);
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
                p.work_ready.notify_one();
            }
            return;
        }
    }
    set_state(job, left_to_waiter);
}

void job_wait(Job* job) {
    Pool& p = pool();
    if (state_of(job) == left_to_waiter) {
        job->run(job->arg);
        set_state(job, not_started);
        return;
    }
    std::unique_lock<std::mutex> held(p.lock);
    for (uint8_t s = state_of(job); s == queued || s == running; s = state_of(job)) {
        if (s == queued) {
            // No worker has it yet: take it back and run it here.
            for (uint16_t i = 0; i < p.queued_slots; ++i) {
                uint16_t slot = static_cast<uint16_t>((p.head + i) % QUEUE_SLOTS);
                if (p.queue[slot] == job) p.queue[slot] = nullptr;
            }
            --p.pending;
            set_state(job, running);
            run_taken(job, &held);
            break;
        }
        // A worker runs it: the jobs queued behind it are run here meanwhile.
        if (Job* other = take_oldest(&p)) {
            run_taken(other, &held);
            continue;
        }
        held.unlock();
        for (int i = 0; i < SPINS_BEFORE_SLEEP && state_of(job) == running; ++i) pause_briefly();
        held.lock();
        p.job_done.wait(held, [&] { return state_of(job) != running; });
    }
    set_state(job, not_started);
}

}  // namespace plat
