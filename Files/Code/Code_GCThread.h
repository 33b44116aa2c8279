// The collector's thread ("GC Thread") and deferred freeing.
//
// A sweep that uses the thread hands its dead objects over on the dead list and raises "work
// requested". The thread deletes the arrays queued by its previous batch, frees every dead
// object with KKObjectBase::FreeDeferredAndRecycle and raises "work done". Everything that touches
// values still shared with scripts (strings, array counts, member cells, the per-kind free lists)
// is only recorded by the thread, in its GCDeferredList and the deferred per-kind free lists, and
// finished on the main thread by GC_ProcessDeferredLists once done has caught up with requested.
//
// Hand-over protocol (the counters are atomics; requested is written only by the main thread):
//   main:   [done == requested] fill dead list -> requested.fetch_add(release) -> wake thread
//   either: requested > claimed -> claimed: done -> done + 1 (compare-exchange) -> free the batch
//           -> done.fetch_add(release)
//   main:   done.load(acquire) == requested -> drain, empty the lists
// The side that wins the claim frees the batch and raises done; the thread, once it has lost one,
// waits for the next. So each side touches the dead list and the deferred list only while the
// other cannot. The main thread claims a batch when the thread has not started it by the
// collection's next look (GC_HelpThread): a thread the host schedules late then holds up no
// collection. Only a batch the thread has started waits for it (a forced step blocks on it).
#pragma once

#include "Files/Code/Code_RValuePool.h"

#include <atomic>
#include <cstdint>
#include <type_traits>

class KKObjectBase;
struct RefDynamicArrayOfRValue;

// A stack of records in blocks that never move: growing adds a block, so no push copies the
// records before it, and the blocks stay for the next batch once it is emptied.
template <typename T>
class GCBlockStack {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    GCBlockStack() = default;
    GCBlockStack(const GCBlockStack&) = delete;
    GCBlockStack& operator=(const GCBlockStack&) = delete;

    int32_t Count() const { return count_; }
    void Push(const T& value)
    {
        if (!top_ || used_ == kBlock) NextBlock();
        top_->items[used_++] = value;
        ++count_;
    }
    T Pop()   // the record pushed last; only while Count() > 0
    {
        if (used_ == 0) {
            top_ = top_->prev;
            used_ = kBlock;
        }
        --count_;
        return top_->items[--used_];
    }
    void Clear()
    {
        top_ = first_;
        used_ = count_ = 0;
    }
    // The records from index `from` on, first pushed first, while f(record) returns true; the
    // index after the last record visited.
    template <class F>
    int32_t ForEachFrom(int32_t from, F&& f) const
    {
        const Block* b = first_;
        for (int32_t skip = from / kBlock; b && skip > 0; --skip) b = b->next;
        int32_t at = from;
        for (int32_t i = from % kBlock; b && at < count_; b = b->next, i = 0)
            for (; i < kBlock && at < count_; ++i) {
                ++at;
                if (!f(b->items[i])) return at;
            }
        return at;
    }

private:
    static constexpr int32_t kBlock = int32_t((16384 - 2 * sizeof(void*)) / sizeof(T));
    struct Block {
        Block* prev;
        Block* next;
        T items[kBlock];
    };
    void NextBlock();
    Block* first_ = nullptr;
    Block* top_ = nullptr;
    int32_t used_ = 0;         // records in top_
    int32_t count_ = 0;
};

struct GCDeferredValue {
    RValue* record;
    uint8_t isCell;     // 1: a member cell to return to the pool; 0: an array element
};

// A value record's bytes: its reference moves with them, nothing is counted.
struct GCValueBytes {
    alignas(RValue) unsigned char bytes[sizeof(RValue)];
};

struct GCDeferredList {
    RValueCellBatch cells;              // member cells returned by the thread
    GCBlockStack<GCDeferredValue> values;            // strings and arrays to release on the main thread
    GCBlockStack<RefDynamicArrayOfRValue*> arrays;   // emptied arrays, deleted at the next batch
    GCBlockStack<void*> blocks;                      // flat member arrays holding handed-over records
    GCBlockStack<GCValueBytes> copies;               // strings and arrays of inline member cells, by value

    void AddValue(RValue* record, uint8_t isCell);
    void AddArray(RefDynamicArrayOfRValue* array);
    void AddBlock(void* block);         // freed by the drain, after the values
    void AddValueCopy(const RValue& value);   // a record whose cell does not outlive the batch
};

void GC_StartThread();                  // once; the loader calls it with the global object
void GC_StopThread();                   // stops and joins it (shutdown; tests)
bool GC_ThreadRunning();

// Sweep side (main thread).
bool GC_ThreadIdle();                   // work done has caught up with work requested
// Until it has (forced steps, CollectAll, Term): frees a batch the thread has not started on the
// main thread, else blocks until the thread is done with it.
void GC_WaitForThread();
// A collection's step that finds the thread behind: claims the batch the thread has not started
// and frees it on the main thread, stopping when timeSpent (asked now and then) says the step's
// time is spent and going on at the next call; null: no limit. True once the thread is idle;
// false while the time is spent or the thread itself frees the batch.
bool GC_HelpThread(bool (*timeSpent)(int64_t deadline), int64_t deadline);
void GC_HoldThread(bool held);          // held: the thread claims no batch (tests of a late thread)
void GC_HandToThread(KKObjectBase* object);   // appends to the dead list
void GC_PublishDeadList();              // end of sweep: publish and wake the thread
void GC_ProcessDeferredLists();         // the drain; only when the thread is idle
// The drain in a collection step: it stops when timeSpent (asked now and then) says the step's
// time is spent, and goes on at the next call; true once it is complete. Null: no limit.
bool GC_ProcessDeferredListsWithin(bool (*timeSpent)(int64_t deadline), int64_t deadline);
int GC_DeadListCount();

// Frees a dead object for the thread: members into the list; recyclable kinds onto the deferred
// per-kind free lists, the others deleted (arrays queued for deletion at the next batch).
void KKObjectBase_FreeDeferredAndRecycle(KKObjectBase* object, GCDeferredList* deferred);

// The thread's pacing: the smoothed sleep before the next pass.
struct GCThreadPacer {
    bool havePass = false;
    bool started = false;     // the first sleep has been taken
    int64_t passStart = 0;
    double sleep = 0.0;
    // now: the pass's start; pending: work was waiting; fps: the game clock's rate. Returns the
    // deadline of this pass (now + min(interval, period, 40 ms)), or -1 on the first pass.
    int64_t BeginPass(int64_t now, bool pending, double fps);
    // After the pass: the microseconds to sleep given the clock now.
    int64_t SleepAfter(int64_t deadline, int64_t clock);
};
extern std::atomic<int64_t> g_GCThreadBusyTime;   // microseconds the last pass was busy
