// Windows backend of the workers: up to MAX_WORKERS threads, one fewer than
// the cores the process may use, started only when jobs are left waiting
// (a run whose jobs are each waited for at once starts none), never stopped,
// taking jobs from one queue in the order they were started. Only the main
// thread starts and waits for jobs. Every job state is read and written
// under the pool's lock.
#include "platform/workers.h"

#include "win.h"

namespace plat {
namespace {

// Each job in flight holds a member's bytes, their compressed form and a
// dictionary (under 200 KB): two per worker keeps memory at a few megabytes.
constexpr uint16_t JOBS_PER_WORKER = 2;
constexpr uint16_t MAX_WORKERS = MAX_JOBS_AHEAD / JOBS_PER_WORKER;

enum State : uint8_t { not_started, queued, running, done };

struct Pool {
    SRWLOCK lock = SRWLOCK_INIT;
    CONDITION_VARIABLE work_ready = CONDITION_VARIABLE_INIT;  // a job was queued
    CONDITION_VARIABLE job_done = CONDITION_VARIABLE_INIT;    // a worker finished a job
    Job* queue[MAX_JOBS_AHEAD] = {};                          // queued jobs, oldest first
    uint16_t queued = 0;
    uint16_t planned = 0;  // workers the run may have
    uint16_t workers = 0;  // workers started
    uint16_t idle = 0;     // workers waiting for a job
    bool sized = false;
};

Pool g_pool;

// Takes the job out of the queue. With the lock held.
void unqueue(Pool* p, uint16_t at) {
    for (uint16_t i = at; i + 1 < p->queued; ++i) p->queue[i] = p->queue[i + 1];
    --p->queued;
}

DWORD WINAPI worker_body(void*) {
    Pool& p = g_pool;
    AcquireSRWLockExclusive(&p.lock);
    for (;;) {
        while (p.queued == 0) {
            ++p.idle;
            SleepConditionVariableSRW(&p.work_ready, &p.lock, INFINITE, 0);
            --p.idle;
        }
        Job* job = p.queue[0];
        unqueue(&p, 0);
        job->state = running;
        ReleaseSRWLockExclusive(&p.lock);
        job->run(job->arg);
        AcquireSRWLockExclusive(&p.lock);
        job->state = done;
        WakeAllConditionVariable(&p.job_done);
    }
}

uint16_t usable_cores() {
    DWORD_PTR mine = 0;
    DWORD_PTR system = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &mine, &system) || mine == 0) return 1;
    return static_cast<uint16_t>(__builtin_popcountll(mine));
}

}  // namespace

uint16_t jobs_ahead() {
    Pool& p = g_pool;
    if (!p.sized) {
        p.sized = true;
        uint16_t wanted = static_cast<uint16_t>(usable_cores() - 1);
        p.planned = wanted < MAX_WORKERS ? wanted : MAX_WORKERS;
    }
    return static_cast<uint16_t>(p.planned * JOBS_PER_WORKER);
}

void job_start(Job* job) {
    Pool& p = g_pool;
    AcquireSRWLockExclusive(&p.lock);
    if (p.planned > 0 && p.queued < MAX_JOBS_AHEAD) {
        job->state = queued;
        p.queue[p.queued++] = job;
        if (p.idle > 0) {
            WakeConditionVariable(&p.work_ready);
        } else if (p.queued > 1 && p.workers < p.planned) {
            // Jobs are piling up: one more thread. One that cannot be had
            // leaves the run with those it has.
            HANDLE t = CreateThread(nullptr, 0, worker_body, nullptr, 0, nullptr);
            if (t) {
                CloseHandle(t);
                ++p.workers;
            } else {
                p.planned = p.workers;
            }
        }
        ReleaseSRWLockExclusive(&p.lock);
        return;
    }
    ReleaseSRWLockExclusive(&p.lock);
    job->run(job->arg);
    job->state = done;
}

void job_wait(Job* job) {
    Pool& p = g_pool;
    AcquireSRWLockExclusive(&p.lock);
    if (job->state == queued) {
        // No worker has it yet: take it back and run it here.
        for (uint16_t i = 0; i < p.queued; ++i) {
            if (p.queue[i] == job) {
                unqueue(&p, i);
                break;
            }
        }
        job->state = running;
        ReleaseSRWLockExclusive(&p.lock);
        job->run(job->arg);
        AcquireSRWLockExclusive(&p.lock);
    } else {
        while (job->state == running) SleepConditionVariableSRW(&p.job_done, &p.lock, INFINITE, 0);
    }
    job->state = not_started;
    ReleaseSRWLockExclusive(&p.lock);
}

}  // namespace plat
