/*
 * Runs queued function calls on a set of worker threads, each with its own lock, wake-up signal
 * and growable ring of job pointers. The manager puts a new job on a lightly loaded worker, whose
 * thread takes jobs in queue order, runs each outside the lock and frees its record. Workers exist
 * and accept jobs before their threads start. Shutdown stops the threads first, then runs on the
 * calling thread whatever is still queued, and only then deletes the workers.
 */
#include "Platform/MemoryManager_JobPool.h"

#include "Platform/MemoryManager.h"
#include "Platform/Timing.h"

#include <cstdlib>
#include <cstring>

CJobManager* g_pJobManager = nullptr;

namespace {
// Shared by all workers, so ids are unique across them; relaxed order is enough because nothing
// else is published through it.
std::atomic<int64_t> g_nextJobId{0};
constexpr const char* kFile = "Platform\\MemoryManager";
} // namespace

// ---- Worker ----------------------------------------------------------------------------------------

CJobWorker::CJobWorker(int index) : m_thread(new Thread()), m_index(index), m_lock(new Mutex(MutexName::JobWorker))
{
    m_ring = static_cast<CJob**>(MemoryManager::Alloc(uint64_t(m_capacity) * sizeof(CJob*), kFile, __LINE__, true));
}

CJobWorker::~CJobWorker()
{
    // The thread must have ended before the ring and lock it uses are released. Jobs still queued
    // here are freed without being run, so their arguments are not released.
    Stop();
    delete m_thread;
    for (int i = 0, at = m_readIndex; i < m_pending.load(); ++i, at = (at + 1) % m_capacity)
        MemoryManager::Free(m_ring[at]);
    MemoryManager::Free(m_ring);
    delete m_lock;
}

int64_t CJobWorker::AddJob(JobFunction function, void* reserved, void* argument)
{
    if (!function) return -1;
    auto* job = static_cast<CJob*>(MemoryManager::Alloc(sizeof(CJob), kFile, __LINE__, false));
    // Taken before the lock, so with concurrent callers the ids in one queue need not be in
    // ascending order.
    job->id = g_nextJobId.fetch_add(1, std::memory_order_relaxed);
    job->function = function;
    job->reserved = reserved;
    job->argument = argument;
    // Copied while this call still owns the record; once queued, it belongs to whoever pops it and
    // is freed after running.
    const int64_t id = job->id;

    MutexLock hold(*m_lock);
    const int32_t pending = m_pending.load(std::memory_order_relaxed);
    // Growing one entry early keeps a slot empty, so equal indices mean an empty ring and the wrap
    // test below stays reliable. Example: capacity 4, read 2, write 1 holds slots 2, 3, 0; after
    // growth to 8, slot 0 is copied to slot 4 and write becomes 5.
    if (pending >= m_capacity - 1) {
        const int32_t old = m_capacity;
        m_capacity = old ? old * 2 : 2;
        m_ring = static_cast<CJob**>(MemoryManager::Realloc(m_ring, uint64_t(m_capacity) * sizeof(CJob*), kFile, __LINE__));
        if (m_writeIndex < m_readIndex) {
            // The queue wrapped: the entries before writeIndex move behind the old end.
            std::memcpy(m_ring + old, m_ring, size_t(m_writeIndex) * sizeof(CJob*));
            m_writeIndex += old;
        }
    }
    m_ring[m_writeIndex] = job;
    m_writeIndex = (m_writeIndex + 1) % m_capacity;
    const int32_t now = m_pending.fetch_add(1, std::memory_order_release) + 1;
    if (now > m_highWater) m_highWater = now;
    m_wake.notify_one();
    return id;
}

int CJobWorker::Capacity()
{
    MutexLock hold(*m_lock);
    return m_capacity;
}

int CJobWorker::HighWater()
{
    MutexLock hold(*m_lock);
    return m_highWater;
}

bool CJobWorker::StartThread()
{
    return m_thread->Start(ThreadProc, this, "Job Worker Thread", kThreadPriority_Normal);
}

void CJobWorker::Stop()
{
    // A worker whose thread never started has nothing to join; its queue is left as it is.
    if (!m_thread->handle) return;
    m_thread->RequestStop();
    {
        MutexLock hold(*m_lock);   // no wake-up is lost between the thread's check and its wait
        m_wake.notify_all();
    }
    m_thread->Join();
}

CJob* CJobWorker::PopLocked()
{
    CJob* job = m_ring[m_readIndex];
    m_ring[m_readIndex] = nullptr;
    m_readIndex = (m_readIndex + 1) % m_capacity;
    // The count drops before the job runs, so it covers waiting jobs only.
    m_pending.fetch_sub(1, std::memory_order_acq_rel);
    return job;
}

int CJobWorker::RunQueued()
{
    int ran = 0;
    for (;;) {
        CJob* job = nullptr;
        {
            MutexLock hold(*m_lock);
            if (m_pending.load(std::memory_order_acquire) == 0) return ran;
            job = PopLocked();
        }
        if (!job) continue;
        // Called without the lock, so a job may itself queue more work on this worker.
        job->function(job->argument);
        MemoryManager::Free(job);
        ++ran;
    }
}

int64_t CJobWorker::ThreadProc(Thread* thread)
{
    auto* w = static_cast<CJobWorker*>(thread->userData);
    for (;;) {
        CJob* job = nullptr;
        {
            std::unique_lock<Mutex> hold(*w->m_lock);
            for (;;) {
                // Queued jobs run before a stop is heeded: each owns its argument (a read's task,
                // an image to decode, a draw's bands), which only the job itself releases.
                if (w->m_pending.load(std::memory_order_acquire) > 0) break;
                if (thread->StopRequested()) return 0;
                w->m_state.store(kJobWorker_Idle, std::memory_order_release);
                // Waiting releases the lock so that AddJob can get in; after any wake-up the loop
                // checks the queue and the stop request again.
                w->m_wake.wait(hold);
            }
            w->m_state.store(kJobWorker_Busy, std::memory_order_release);
            job = w->PopLocked();
        }
        if (!job) continue;
        w->m_runningJob.store(job->id, std::memory_order_release);
        job->function(job->argument);
        w->m_runningJob.store(-1, std::memory_order_release);
        MemoryManager::Free(job);
    }
}

// ---- Manager ---------------------------------------------------------------------------------------

CJobManager::~CJobManager() { Shutdown(); }

// Expects an empty manager, as workers are appended from the current m_count.
void CJobManager::Init(int processors)
{
    const int count = WorkerCountFor(processors);
    m_workers = static_cast<CJobWorker**>(MemoryManager::Alloc(uint64_t(count) * sizeof(CJobWorker*), kFile, __LINE__, true));
    m_capacity = count;
    for (int i = 0; i < count; ++i) m_workers[m_count++] = new CJobWorker(i);
}

void CJobManager::StartThreads()
{
    for (int i = 0; i < m_count; ++i) m_workers[i]->StartThread();
}

// A second call does nothing harmful: the count is zero and the array null by then, and AddJob
// returns -1.
void CJobManager::Shutdown()
{
    for (int i = 0; i < m_count; ++i) m_workers[i]->Stop();
    // What the last jobs queued on workers stopped before them; those may queue more in turn.
    for (bool ran = true; ran;) {
        ran = false;
        for (int i = 0; i < m_count; ++i) ran |= m_workers[i]->RunQueued() > 0;
    }
    for (int i = 0; i < m_count; ++i) delete m_workers[i];
    MemoryManager::Free(m_workers);
    m_workers = nullptr;
    m_count = m_capacity = 0;
}

int64_t CJobManager::AddJob(JobFunction function, void* reserved, void* argument)
{
    if (m_count <= 0) return -1;
    // Up to eight workers are all looked at in order; with more, eight random picks, possibly
    // repeated, stand in for a full scan. The first with an empty queue wins at once, otherwise
    // the shortest queue seen, the earlier one on a tie.
    const int k = m_count < 8 ? m_count : 8;
    CJobWorker* best = nullptr;
    int bestPending = 0;
    for (int i = 0; i < k; ++i) {
        CJobWorker* w = m_count <= 8 ? m_workers[i] : m_workers[std::rand() % m_count];
        const int pending = w->Pending();
        if (pending == 0) return w->AddJob(function, reserved, argument);
        if (!best || pending < bestPending) {
            best = w;
            bestPending = pending;
        }
    }
    return best->AddJob(function, reserved, argument);
}

int64_t CJobManager::UseIdleTime(int64_t budgetMicros)
{
    const int64_t start = Timing_Time();
    const int64_t left = budgetMicros - (Timing_Time() - start);
    return left > 0 ? left : 0;
}
