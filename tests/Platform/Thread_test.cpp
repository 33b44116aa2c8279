// Threads, locks, the job pool and the ring buffer. These tests also run under ThreadSanitizer
// (test.sh): every cross-thread hand-over here must be free of data races.
#include "Platform/MemoryManager.h"
#include "Platform/MemoryManager_JobPool.h"
#include "Platform/Mutex.h"
#include "Platform/RingBuffer.h"
#include "Platform/Thread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <condition_variable>
#include <mutex>
#include <numeric>
#include <thread>
#include <vector>

namespace {

TEST(ThreadMutex, IsReEntrantAndExcludesOtherThreads)
{
    Mutex m(MutexName::JobWorker);
    EXPECT_STREQ(m.Name(), "JobWorker");
    EXPECT_TRUE(m.Lock());
    EXPECT_TRUE(m.Lock());   // the holder takes it again
    std::atomic<bool> otherGotIt{true};
    std::thread other([&] { otherGotIt = m.TryLock(); if (otherGotIt) m.Unlock(); });
    other.join();
    EXPECT_FALSE(otherGotIt);
    m.Unlock();
    m.Unlock();

    // Counting under the lock from several threads loses nothing.
    int64_t counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) {
                MutexLock hold(m);
                ++counter;
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(counter, 40000);
}

int64_t RunUntilStopped(Thread* t)
{
    auto* turns = static_cast<std::atomic<int>*>(t->userData);
    while (!t->StopRequested()) turns->fetch_add(1);
    return 42;
}

int64_t ReadMarker(Thread* t)
{
    *static_cast<std::atomic<int>*>(t->userData) = Thread_IsMainThread() ? 1 : 0;
    return 0;
}

TEST(ThreadRecord, RunsUntilStopRequestedAndJoins)
{
    std::atomic<int> turns{0};
    Thread t;
    ASSERT_TRUE(t.Start(RunUntilStopped, &turns, "test", kThreadPriority_Normal));
    EXPECT_STREQ(t.terminationLock->Name(), "TermMutex");
    t.RequestStop();
    t.Join();
    EXPECT_FALSE(t.IsRunning());
    EXPECT_EQ(t.result, 42);
}

TEST(ThreadRecord, OnlyTheMarkedThreadIsTheMainThread)
{
    // The mark is made once per process, at start: a thread nobody marked tells it apart, whether
    // the marker's slot exists yet or not.
    bool unmarked = true;
    std::thread([&] { unmarked = Thread_IsMainThread(); }).join();
    EXPECT_FALSE(unmarked);
    Thread_MarkMainThread();
    EXPECT_TRUE(Thread_IsMainThread());
    std::atomic<int> seen{-1};
    Thread t;
    ASSERT_TRUE(t.Start(ReadMarker, &seen, "marker", kThreadPriority_BelowNormal));
    t.Join();
    EXPECT_EQ(seen, 0);
    EXPECT_TRUE(Thread_IsMainThread());
}

TEST(JobPool, WorkerCountLeavesTwoProcessorsButKeepsOne)
{
    EXPECT_EQ(CJobManager::WorkerCountFor(1), 1);
    EXPECT_EQ(CJobManager::WorkerCountFor(2), 1);
    EXPECT_EQ(CJobManager::WorkerCountFor(3), 1);
    EXPECT_EQ(CJobManager::WorkerCountFor(16), 14);
    CJobManager pool;
    EXPECT_EQ(pool.AddJob([](void*) {}, nullptr, nullptr), -1);   // no worker yet
    pool.Init(16);
    EXPECT_EQ(pool.Count(), 14);
    for (int i = 0; i < 14; ++i) EXPECT_EQ(pool.Worker(i)->Index(), i);
}

void Noop(void*) {}

TEST(JobPool, PlacementPrefersIdleWorkersThenTheLeastLoaded)
{
    // Workers not started: pending counts stay as placed.
    CJobManager pool;
    pool.Init(5);   // 3 workers, tried in order
    const int64_t first = pool.AddJob(Noop, nullptr, nullptr);
    EXPECT_GE(first, 0);
    EXPECT_EQ(pool.AddJob(Noop, nullptr, nullptr), first + 1);   // ids from one counter
    pool.AddJob(Noop, nullptr, nullptr);
    EXPECT_EQ(pool.Worker(0)->Pending(), 1);
    EXPECT_EQ(pool.Worker(1)->Pending(), 1);
    EXPECT_EQ(pool.Worker(2)->Pending(), 1);
    pool.AddJob(Noop, nullptr, nullptr);   // all busy: the first of the least loaded
    EXPECT_EQ(pool.Worker(0)->Pending(), 2);
    EXPECT_EQ(pool.Worker(0)->AddJob(nullptr, nullptr, nullptr), -1);

    CJobManager wide;
    wide.Init(16);
    for (int i = 0; i < 100; ++i) wide.AddJob(Noop, nullptr, nullptr);
    int total = 0;
    for (int i = 0; i < wide.Count(); ++i) total += wide.Worker(i)->Pending();
    EXPECT_EQ(total, 100);
}

struct Recorder {
    std::mutex lock;
    std::condition_variable done;
    std::vector<int> order;
    int expected = 0;
};
struct RecordArg {
    Recorder* r;
    int value;
};
void Record(void* p)
{
    auto* a = static_cast<RecordArg*>(p);
    std::lock_guard<std::mutex> hold(a->r->lock);
    a->r->order.push_back(a->value);
    if (int(a->r->order.size()) == a->r->expected) a->r->done.notify_all();
}

TEST(JobPool, RingDoublesAfterSevenAndAWrappedQueueKeepsItsOrder)
{
    CJobWorker w(0);
    EXPECT_EQ(w.Capacity(), 8);
    Recorder r;
    std::vector<RecordArg> args(40);
    for (int i = 0; i < 40; ++i) args[size_t(i)] = {&r, i};
    for (int i = 0; i < 7; ++i) w.AddJob(Record, nullptr, &args[size_t(i)]);
    EXPECT_EQ(w.Capacity(), 8);
    w.AddJob(Record, nullptr, &args[7]);
    EXPECT_EQ(w.Capacity(), 16);

    // Run the eight, leaving the read index mid-ring, then wrap and grow across the wrap.
    r.expected = 8;
    ASSERT_TRUE(w.StartThread());
    {
        std::unique_lock<std::mutex> hold(r.lock);
        r.done.wait(hold, [&] { return int(r.order.size()) == 8; });
    }
    w.Stop();
    for (int i = 8; i < 40; ++i) w.AddJob(Record, nullptr, &args[size_t(i)]);
    EXPECT_EQ(w.HighWater(), 32);
    EXPECT_EQ(w.Capacity(), 64);
    {
        std::lock_guard<std::mutex> hold(r.lock);
        r.expected = 40;
    }
    ASSERT_TRUE(w.StartThread());   // a stopped record starts again
    {
        std::unique_lock<std::mutex> hold(r.lock);
        r.done.wait(hold, [&] { return int(r.order.size()) == 40; });
    }
    std::vector<int> want(40);
    std::iota(want.begin(), want.end(), 0);
    EXPECT_EQ(r.order, want);
}

TEST(JobPool, StartedWorkersRunEveryJobInOrderAndStopAtShutdown)
{
    Recorder r;
    r.expected = 200;
    std::vector<RecordArg> args(200);
    CJobManager pool;
    pool.Init(3);   // one worker: a single ordered queue
    pool.StartThreads();
    for (int i = 0; i < 200; ++i) {
        args[size_t(i)] = {&r, i};
        pool.AddJob(Record, nullptr, &args[size_t(i)]);
    }
    {
        std::unique_lock<std::mutex> hold(r.lock);
        r.done.wait(hold, [&] { return int(r.order.size()) == 200; });
    }
    std::vector<int> want(200);
    std::iota(want.begin(), want.end(), 0);
    EXPECT_EQ(r.order, want);
    pool.Shutdown();   // joins: nothing runs after this
    EXPECT_EQ(pool.Count(), 0);
}

// Each job owns its argument, as a read's task or a draw's bands do: one dropped at the stop would
// be lost. The stop comes at once, before the worker has woken for its first job.
void CountAndFree(void* argument)
{
    auto* counter = *static_cast<std::atomic<int>**>(argument);
    counter->fetch_add(1);
    MemoryManager::Free(argument);
}

TEST(JobPool, JobsQueuedAtShutdownRunBeforeTheWorkersStop)
{
    std::atomic<int> ran{0};
    CJobManager pool;
    pool.Init(4);   // two workers
    pool.StartThreads();
    for (int i = 0; i < 100; ++i) {
        auto* argument = static_cast<std::atomic<int>**>(MemoryManager::Alloc(sizeof(void*), __FILE__, __LINE__, true));
        *argument = &ran;
        ASSERT_GE(pool.AddJob(CountAndFree, nullptr, argument), 0);
    }
    pool.Shutdown();
    EXPECT_EQ(ran.load(), 100);
}

// A job still running while the pool shuts down gives work to a worker that has stopped already
// (the drawing helpers wake one another so): that job runs before Shutdown returns, and frees its
// argument, rather than being dropped with the worker's queue.
struct HandOn {
    CJobManager* pool;
    std::atomic<int>* ran;
};

void HandOnLater(void* argument)
{
    auto* h = static_cast<HandOn*>(argument);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));   // the other worker stops meanwhile
    auto* next = static_cast<std::atomic<int>**>(MemoryManager::Alloc(sizeof(void*), __FILE__, __LINE__, true));
    *next = h->ran;
    h->pool->Worker(0)->AddJob(CountAndFree, nullptr, next);
}

TEST(JobPool, AJobGivenToAStoppedWorkerDuringShutdownStillRuns)
{
    std::atomic<int> ran{0};
    CJobManager pool;
    pool.Init(4);   // two workers; the first is stopped first
    pool.StartThreads();
    HandOn h{&pool, &ran};
    ASSERT_GE(pool.Worker(1)->AddJob(HandOnLater, nullptr, &h), 0);
    pool.Shutdown();
    EXPECT_EQ(ran.load(), 1);
}

TEST(RingBuffer, HoldsSizeLessOneAndWrapsInOrder)
{
    RingBuffer ring(1024);
    uint8_t out[2048];
    EXPECT_EQ(ring.Read(out, 10), 0);
    std::vector<uint8_t> in(2000);
    for (size_t i = 0; i < in.size(); ++i) in[i] = uint8_t(i * 7);
    EXPECT_EQ(ring.Write(in.data(), 2000), 1023);
    EXPECT_EQ(ring.Available(), 1023);
    EXPECT_EQ(ring.Write(in.data(), 1), 0);
    EXPECT_EQ(ring.Read(out, 1000), 1000);
    EXPECT_EQ(std::memcmp(out, in.data(), 1000), 0);
    // Across the end of the block.
    EXPECT_EQ(ring.Write(in.data() + 1023, 900), 900);
    EXPECT_EQ(ring.Available(), 923);
    EXPECT_EQ(ring.Read(out, 2048), 923);
    EXPECT_EQ(std::memcmp(out, in.data() + 1000, 923), 0);
    EXPECT_EQ(ring.Available(), 0);
}

TEST(RingBuffer, OneWriterAndOneReaderThreadPassEveryByteInOrder)
{
    RingBuffer ring(64);
    constexpr int kTotal = 20000;
    std::thread writer([&] {
        uint8_t chunk[37];
        int sent = 0;
        while (sent < kTotal) {
            const int n = std::min(37, kTotal - sent);
            for (int i = 0; i < n; ++i) chunk[i] = uint8_t((sent + i) * 13);
            int done = 0;
            while (done < n) {
                const int w = ring.Write(chunk + done, n - done);
                if (w == 0) std::this_thread::yield();
                done += w;
            }
            sent += n;
        }
    });
    int received = 0;
    bool inOrder = true;
    uint8_t buf[50];
    while (received < kTotal) {
        const int n = ring.Read(buf, 50);
        if (n == 0) std::this_thread::yield();
        for (int i = 0; i < n; ++i) inOrder &= buf[i] == uint8_t((received + i) * 13);
        received += n;
    }
    writer.join();
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(received, kTotal);
}

} // namespace
