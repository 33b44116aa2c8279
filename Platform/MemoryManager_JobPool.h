// The background job pool (part of the memory manager's module).
//
// CJobManager owns max(processors - 2, 1) workers. A job is {id, function, reserved, argument};
// ids come from one global counter, the first job gets 0. Each CJobWorker keeps a circular ring of
// job pointers guarded by its "JobWorker" lock; its thread takes jobs in order and runs them
// outside the lock. An idle worker sleeps on a condition variable until a job or the stop request
// arrives, and Shutdown stops and joins every worker, so no thread outlives the pool.
//
// Lock order: a worker's "JobWorker" lock may be held while the allocator's lock is taken (the ring
// grows inside AddJob), never the reverse; no job runs with the worker's lock held.
#pragma once

#include "Platform/Mutex.h"
#include "Platform/Thread.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>

using JobFunction = void (*)(void* argument);

struct CJob {
    int64_t id;
    JobFunction function;
    void* reserved;     // stored, never used
    void* argument;
};
static_assert(sizeof(CJob) == 32, "a job record is 32 bytes");

// Worker states.
constexpr int kJobWorker_Busy = 1;
constexpr int kJobWorker_Idle = 2;

class CJobWorker {
public:
    explicit CJobWorker(int index);
    ~CJobWorker();                      // stops and joins the thread (a started one runs its queue first)
    CJobWorker(const CJobWorker&) = delete;
    CJobWorker& operator=(const CJobWorker&) = delete;

    int64_t AddJob(JobFunction function, void* reserved, void* argument);   // -1 for a null function
    bool StartThread();                 // "Job Worker Thread"
    void Stop();                        // requests the stop, wakes the thread, joins it once its queue is run
    // Runs the queued jobs on the calling thread, in order, while the worker's thread is not
    // running; the number run.
    int RunQueued();

    int Pending() const { return m_pending.load(std::memory_order_acquire); }
    int State() const { return m_state.load(std::memory_order_acquire); }
    int64_t RunningJob() const { return m_runningJob.load(std::memory_order_acquire); }
    int Capacity();                     // ring entries (under the lock)
    int HighWater();
    int Index() const { return m_index; }

private:
    static int64_t ThreadProc(Thread* thread);

    Thread* m_thread;
    CJob** m_ring = nullptr;
    int32_t m_readIndex = 0;
    int32_t m_writeIndex = 0;
    std::atomic<int32_t> m_pending{0};
    int32_t m_capacity = 8;
    int32_t m_highWater = 0;
    int32_t m_index;
    std::atomic<int32_t> m_state{kJobWorker_Idle};
    std::atomic<int64_t> m_runningJob{-1};
    CJob* PopLocked();                  // the oldest queued job, taken under m_lock (one is queued)

    Mutex* m_lock;                      // "JobWorker"
    std::condition_variable_any m_wake; // signalled under m_lock: a job or the stop request
};

class CJobManager {
public:
    CJobManager() = default;
    ~CJobManager();                     // Shutdown
    CJobManager(const CJobManager&) = delete;
    CJobManager& operator=(const CJobManager&) = delete;

    static int WorkerCountFor(int processors) { return processors - 2 > 1 ? processors - 2 : 1; }
    void Init(int processors = Thread_ProcessorCount());   // makes the workers (not started)
    void StartThreads();
    // Stops and joins every worker, then deletes them. A job that a running job gave to a worker
    // already stopped still runs (on this thread) before that: each job owns its argument.
    void Shutdown();

    // Places the job: with up to 8 workers they are tried in order, else 8 drawn at random; the
    // first with nothing pending takes it, else the one with the fewest pending (first of equals).
    // -1 when there is no worker.
    int64_t AddJob(JobFunction function, void* reserved, void* argument);
    // Frame-timer hook: no work, returns the budget less the time the call took (never below 0).
    int64_t UseIdleTime(int64_t budgetMicros);

    int Count() const { return m_count; }
    CJobWorker* Worker(int i) const { return (i >= 0 && i < m_count) ? m_workers[i] : nullptr; }

private:
    CJobWorker** m_workers = nullptr;
    int32_t m_count = 0;
    int32_t m_capacity = 0;
};

extern CJobManager* g_pJobManager;      // made by the initialisation sequence; null before
