// The workers: every job runs once and its results are seen after job_wait,
// however many are in flight, and a job no worker has taken is run by the
// waiting thread rather than waited for.
#include "platform/workers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <vector>

namespace {

struct SumJob {
    std::vector<uint8_t> bytes;  // filled before the start, read by the job
    uint32_t sum = 0;            // written by the job, read after the wait
    int runs = 0;
    plat::Job job;
};

void sum_bytes(void* arg) {
    auto* s = static_cast<SumJob*>(arg);
    uint32_t h = 0;
    for (uint8_t b : s->bytes) h = h * 31u + b;
    s->sum = h;
    ++s->runs;
}

uint32_t expected_sum(size_t index, size_t n) {
    uint32_t h = 0;
    for (size_t i = 0; i < n; ++i) h = h * 31u + static_cast<uint8_t>(index + i * 7);
    return h;
}

// Jobs started in windows of each size, from none ahead (a one-thread run) to
// well past what the queue holds (the rest run at once in job_start), and
// waited for in start order, as the commands do.
TEST(Workers, EveryJobRunsOnceAndItsResultIsSeenAfterTheWait) {
    const uint16_t ahead = plat::jobs_ahead();
    for (size_t window : {size_t{1}, size_t{2}, size_t{ahead} + 1, size_t{ahead} * 4 + 3}) {
        std::vector<SumJob> jobs(300);
        size_t started = 0, waited = 0;
        while (waited < jobs.size()) {
            while (started < jobs.size() && started - waited < window) {
                SumJob& s = jobs[started];
                s.bytes.resize(1000 + started * 13);
                for (size_t i = 0; i < s.bytes.size(); ++i) s.bytes[i] = static_cast<uint8_t>(started + i * 7);
                s.job.run = sum_bytes;
                s.job.arg = &s;
                plat::job_start(&s.job);
                ++started;
            }
            plat::job_wait(&jobs[waited].job);
            EXPECT_EQ(jobs[waited].runs, 1) << "window " << window << ", job " << waited;
            EXPECT_EQ(jobs[waited].sum, expected_sum(waited, jobs[waited].bytes.size()))
                << "window " << window << ", job " << waited;
            ++waited;
        }
    }
}

struct GateJob {
    std::atomic<bool>* gate;
    bool opens = false;  // this job opens the gate; the others wait for it
    int runs = 0;
    plat::Job job;
};

void pass_gate(void* arg) {
    auto* g = static_cast<GateJob*>(arg);
    if (g->opens) {
        g->gate->store(true);
    } else {
        while (!g->gate->load()) {
        }
    }
    ++g->runs;
}

// Every worker is held by a job that waits for the last job, which no worker
// is free to take: only the waiting thread can run it. A wait that only
// waited would never return.
TEST(Workers, AJobNoWorkerHasTakenIsRunByTheWaiter) {
    const uint16_t ahead = plat::jobs_ahead();
    if (ahead < 2) GTEST_SKIP() << "no workers on this machine";
    std::atomic<bool> gate{false};
    std::vector<GateJob> jobs(ahead);
    for (size_t i = 0; i < jobs.size(); ++i) {
        jobs[i].gate = &gate;
        jobs[i].opens = i + 1 == jobs.size();
        jobs[i].job.run = pass_gate;
        jobs[i].job.arg = &jobs[i];
        plat::job_start(&jobs[i].job);
    }
    plat::job_wait(&jobs.back().job);
    for (auto& j : jobs) plat::job_wait(&j.job);
    for (size_t i = 0; i < jobs.size(); ++i) EXPECT_EQ(jobs[i].runs, 1) << "job " << i;
}

}  // namespace
