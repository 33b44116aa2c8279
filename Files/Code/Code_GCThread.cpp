// The collector's thread and deferred freeing; the hand-over protocol is in Code_GCThread.h.
#include "Files/Code/Code_GCThread.h"

#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Console.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_ObjectHeap.h"
#include "Files/Code/Code_String.h"
#include "Platform/MemoryManager.h"
#include "Platform/Thread.h"
#include "Platform/Timing.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

std::atomic<int64_t> g_GCThreadBusyTime{0};
std::atomic<double> g_GCThreadFps{0.0};   // the game clock's rate, published with each batch

namespace {

struct KindList {
    KKObjectBase* head = nullptr;
    KKObjectBase* tail = nullptr;
    int count = 0;
};

struct HandOver {
    GCBlockStack<KKObjectBase*> dead;    // the dead list: main thread fills it while the thread idles
    std::atomic<int32_t> requested{0};   // written by the main thread only
    std::atomic<int32_t> claimed{0};     // batches taken to free: done, or done + 1 while one is freed
    std::atomic<int32_t> done{0};        // raised by the side that claimed the batch
    std::atomic<bool> held{false};       // GC_HoldThread
    // The freeing of the claimed batch, the claimant's: whether the arrays of the previous batch
    // are deleted, and the dead objects freed so far (the main thread's help resumes there).
    bool emptiedDeleted = false;
    int32_t freedCursor = 0;
    bool helping = false;                // the main thread holds the claim
    GCDeferredList deferred;             // the thread's; the main thread drains it when idle
    KindList kinds[OBJECT_KIND_COUNT];   // deferred per-kind free lists
    std::mutex wakeLock;                 // pairs with the two condition variables
    std::condition_variable workArrived; // the thread waits here between passes
    std::condition_variable workDone;    // forced steps wait here
    Thread* thread = nullptr;
};

HandOver& H()
{
    static HandOver* h = new HandOver();   // lives for the process
    return *h;
}
// Made as the program starts: the first collection step to ask for it (the end of the first
// marking, when no thread was started) would otherwise pay for making it, some tens of
// microseconds of first-touched memory on some hosts, inside its budget.
[[maybe_unused]] const HandOver& g_handOverAtStart = H();

// One of the arrays emptied by the previous batch: their elements were released at the drain since.
void DeleteEmptiedArray(GCDeferredList& d)
{
    RefDynamicArrayOfRValue* a = d.arrays.Pop();
    if (!a) {
        Console_ErrorPrintf("NULL array found in free list\n");
        return;
    }
    delete a;
}

void DeleteEmptiedArrays(GCDeferredList& d)
{
    while (d.arrays.Count() > 0) DeleteEmptiedArray(d);
}

// The batch not yet claimed is taken by the caller: true when it won it.
bool ClaimBatch(HandOver& h)
{
    int32_t free = h.done.load(std::memory_order_acquire);
    if (h.requested.load(std::memory_order_acquire) <= free ||
        !h.claimed.compare_exchange_strong(free, free + 1, std::memory_order_acq_rel))
        return false;
    h.emptiedDeleted = false;
    h.freedCursor = 0;
    return true;
}

bool Unclaimed(const HandOver& h)
{
    return h.requested.load(std::memory_order_acquire) > h.claimed.load(std::memory_order_acquire);
}

// Frees the claimed batch: the arrays the previous one emptied are deleted, then every dead object
// freed. It stops when timeSpent (asked now and then) says the time is spent, and goes on where
// it stopped at the next call; null: no limit. True once the batch is freed.
bool FreeClaimedBatch(HandOver& h, bool (*timeSpent)(int64_t deadline), int64_t deadline)
{
    GCDeferredList& d = h.deferred;
    int32_t work = 0;
    const auto spent = [&] { return timeSpent && (++work & 15) == 0 && timeSpent(deadline); };
    while (!h.emptiedDeleted) {
        if (d.arrays.Count() == 0) {
            h.emptiedDeleted = true;
            break;
        }
        DeleteEmptiedArray(d);
        if (spent()) return false;
    }
    h.freedCursor = h.dead.ForEachFrom(h.freedCursor, [&](KKObjectBase* o) {
        KKObjectBase_FreeDeferredAndRecycle(o, &d);
        return !spent();
    });
    return h.freedCursor == h.dead.Count();
}

// The thread paces itself on the process's monotonic clock: the runtime's own time source belongs
// to the main thread (the host layer behind it is not to be called from here).
int64_t ThreadClockMicros() { return Timing_RealMicros(); }

int64_t ThreadProc(Thread* t)
{
    HandOver& h = H();
    GCThreadPacer pacer;
    while (!t->StopRequested()) {
        const int64_t now = ThreadClockMicros();
        const bool pending = !h.held.load(std::memory_order_relaxed) && Unclaimed(h);
        const int64_t deadline = pacer.BeginPass(now, pending, g_GCThreadFps.load(std::memory_order_relaxed));
        if (pending && ClaimBatch(h)) {   // lost: the main thread frees it
            FreeClaimedBatch(h, nullptr, 0);
            ObjectHeap_FlushThread();   // the blocks it freed, for the main thread's allocations
            h.done.fetch_add(1, std::memory_order_release);
            std::lock_guard<std::mutex> hold(h.wakeLock);
            h.workDone.notify_all();
        }
        int64_t sleep = 0;
        if (deadline >= 0) {
            const int64_t clock = ThreadClockMicros();
            g_GCThreadBusyTime.store(clock - now, std::memory_order_relaxed);
            sleep = pacer.SleepAfter(deadline, clock);
        }
        // The paced sleep, cut short by a new batch or the stop request.
        std::unique_lock<std::mutex> hold(h.wakeLock);
        h.workArrived.wait_for(hold, std::chrono::microseconds(sleep > 0 ? sleep : 1000), [&] {
            return (!h.held.load(std::memory_order_relaxed) && Unclaimed(h)) || t->StopRequested();
        });
    }
    return 0;
}

} // namespace

// ---- Pacing -------------------------------------------------------------------------------------------

int64_t GCThreadPacer::BeginPass(int64_t now, bool pending, double fps)
{
    int64_t deadline = -1;
    if (havePass) {
        const double rate = fps >= 2.0 ? fps : 1.0;
        const int64_t period = int64_t(1000000.0 / rate);
        const int64_t interval = pending ? now - passStart : period;
        int64_t wait = interval < period ? interval : period;
        if (wait > 40000) wait = 40000;
        deadline = now + wait;
    }
    havePass = true;
    passStart = now;
    return deadline;
}

int64_t GCThreadPacer::SleepAfter(int64_t deadline, int64_t clock)
{
    static_assert(sizeof(double) == 8);
    if (!started) {
        started = true;
        sleep = 0.0;
    } else {
        const double r = double(deadline - clock);
        const double x = r * 0.7;
        if (x < sleep) sleep = x;
        else sleep += (r - sleep) * 0.02;
    }
    if (sleep < 0.0) sleep = 0.0;
    return int64_t(sleep);
}

// ---- Deferred list -----------------------------------------------------------------------------------

template <typename T>
void GCBlockStack<T>::NextBlock()
{
    Block* next = top_ ? top_->next : first_;
    if (!next) {   // blocks live for the process, like the lists
        next = static_cast<Block*>(MemoryManager::Alloc(sizeof(Block), __FILE__, __LINE__, false));
        next->prev = top_;
        next->next = nullptr;
        if (top_) top_->next = next;
        else first_ = next;
    }
    top_ = next;
    used_ = 0;
}

void GCDeferredList::AddValue(RValue* record, uint8_t isCell) { values.Push(GCDeferredValue{record, isCell}); }
void GCDeferredList::AddArray(RefDynamicArrayOfRValue* array) { arrays.Push(array); }
void GCDeferredList::AddBlock(void* block) { blocks.Push(block); }
void GCDeferredList::AddValueCopy(const RValue& value)
{
    GCValueBytes copy;
    std::memcpy(copy.bytes, static_cast<const void*>(&value), sizeof(RValue));   // the reference moves over
    copies.Push(copy);
}

void KKObjectBase_FreeDeferredAndRecycle(KKObjectBase* o, GCDeferredList* deferred)
{
    if (!ObjectKind_IsRecycled(o->m_objectKind)) {
        o->FreeDeferred(false, deferred);   // deletes it (an array is queued for the next batch)
        return;
    }
    o->FreeVars(true, deferred);
    o->m_className = nullptr;
    o->m_prototype = nullptr;
    o->m_flags = KKObjectFlags_Reset(o->m_flags);
    o->m_generation = 0;
    KindList& l = H().kinds[o->m_objectKind];
    o->m_prev = nullptr;
    o->m_next = l.head;
    if (l.head) l.head->m_prev = o;
    else l.tail = o;
    l.head = o;
    ++l.count;
}

namespace {
// A string or array record the thread handed over, released on the main thread.
void ReleaseDeferredRecord(RValue* r)
{
    switch (RValue_GetKind(r)) {
    case RVK_STRING: RValue_FreeIfRef(r); break;
    case RVK_ARRAY:
        if (r->arr) r->arr->DecRef();
        break;
    default: Console_ErrorPrintf("Invalid rval found in decref list\n"); break;
    }
    r->kind = RVK_UNSET;
    r->i64 = 0;
}
} // namespace

// ---- Main-thread side --------------------------------------------------------------------------------

void GC_StartThread()
{
    HandOver& h = H();
    if (h.thread) return;
    h.thread = new Thread();
    if (!h.thread->Start(ThreadProc, nullptr, "GC Thread", kThreadPriority_Normal)) {
        delete h.thread;
        h.thread = nullptr;   // the sweep destroys on the main thread instead
    }
}

void GC_StopThread()
{
    HandOver& h = H();
    if (!h.thread) return;
    h.thread->RequestStop();
    {
        std::lock_guard<std::mutex> hold(h.wakeLock);
        h.workArrived.notify_all();
    }
    h.thread->Join();
    delete h.thread;
    h.thread = nullptr;
    h.held.store(false, std::memory_order_relaxed);   // the next thread starts free
    // A batch the thread left is freed here, and everything drained. The arrays the last batch
    // emptied wait for a next batch that no longer comes: they go now.
    GC_HelpThread(nullptr, 0);
    if (GC_ProcessDeferredListsWithin(nullptr, 0)) DeleteEmptiedArrays(h.deferred);
}

bool GC_ThreadRunning() { return H().thread != nullptr; }

bool GC_ThreadIdle()
{
    HandOver& h = H();
    return h.done.load(std::memory_order_acquire) == h.requested.load(std::memory_order_relaxed);
}

void GC_WaitForThread()
{
    HandOver& h = H();
    if (!h.thread || GC_HelpThread(nullptr, 0)) return;
    std::unique_lock<std::mutex> hold(h.wakeLock);
    h.workDone.wait(hold, [&] { return GC_ThreadIdle(); });
}

bool GC_HelpThread(bool (*timeSpent)(int64_t deadline), int64_t deadline)
{
    HandOver& h = H();
    if (GC_ThreadIdle()) return true;
    if (!h.helping) {
        if (!ClaimBatch(h)) return false;   // the thread has it
        h.helping = true;
    }
    if (!FreeClaimedBatch(h, timeSpent, deadline)) return false;
    h.helping = false;
    h.done.fetch_add(1, std::memory_order_release);
    return true;
}

void GC_HoldThread(bool held)
{
    HandOver& h = H();
    h.held.store(held, std::memory_order_relaxed);
    std::lock_guard<std::mutex> hold(h.wakeLock);
    h.workArrived.notify_all();
}

void GC_HandToThread(KKObjectBase* object)
{
    HandOver& h = H();
    h.dead.Push(object);
}

int GC_DeadListCount() { return H().dead.Count(); }

void GC_PublishDeadList()
{
    HandOver& h = H();
    g_GCThreadFps.store(g_GameClock.GetFPS(), std::memory_order_relaxed);
    if (h.dead.Count() == 0) {
        g_GCThreadBusyTime.store(0, std::memory_order_relaxed);
        return;
    }
    {
        std::lock_guard<std::mutex> hold(h.wakeLock);
        h.requested.fetch_add(1, std::memory_order_release);
        h.workArrived.notify_one();
    }
}

void GC_ProcessDeferredLists() { GC_ProcessDeferredListsWithin(nullptr, 0); }

bool GC_ProcessDeferredListsWithin(bool (*timeSpent)(int64_t deadline), int64_t deadline)
{
    HandOver& h = H();
    if (!GC_ThreadIdle()) return false;   // the thread still owns the lists
    // Records are released from the last to the first, each list's count falling as they go, so
    // a drain the step's time cuts short goes on where it stopped. The recycled objects join the
    // free lists only once every record is released: until then none of them is handed out again.
    GCDeferredList& d = h.deferred;
    int32_t work = 0;
    const auto spent = [&] { return timeSpent && (++work & 63) == 0 && timeSpent(deadline); };
    while (d.values.Count() > 0) {
        const GCDeferredValue v = d.values.Pop();
        ReleaseDeferredRecord(v.record);
        if (v.isCell) RValuePool_FreeCell(v.record, &d.cells);
        if (spent()) return false;
    }
    while (d.copies.Count() > 0) {
        const GCValueBytes bytes = d.copies.Pop();
        RValue copy;
        std::memcpy(static_cast<void*>(&copy), bytes.bytes, sizeof(RValue));
        ReleaseDeferredRecord(&copy);
        if (spent()) return false;
    }
    while (d.blocks.Count() > 0) {
        MemoryManager::Free(d.blocks.Pop());
        if (spent()) return false;
    }
    for (int k = 0; k < OBJECT_KIND_COUNT; ++k) {
        KindList& l = h.kinds[k];
        if (!l.head) continue;
        ObjectFreeList_SpliceFront(k, l.head, l.tail, l.count);
        l = KindList();
    }
    RValuePool_SpliceBatch(&d.cells);
    h.dead.Clear();
    return true;
}
