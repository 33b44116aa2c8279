// The garbage collector.
//
// Every script-visible object is registered here: it holds a registry slot, which is also its bit
// in the mark bitmap, a generation (0 youngest .. 4 oldest) and the epochs of its birth and of its
// last mark. A collection of generation n marks from n's root set and the extra roots, and sweeps
// the unmarked objects of generations 0..n; objects of older generations are taken as alive.
//
// Invariants:
//   1. Remembered sets: whenever an object of generation g refers to one of a younger generation
//      y, the younger object is in root set y and the older one in the root sets strictly between
//      y and g (GC_WriteBarrier keeps this as references are stored; promotion moves the sets).
//      So a collection of n that marks only generations <= n from root set n loses nothing.
//   2. Snapshot: a collection works on the registry range [rangeStart, rangeEnd) fixed when it
//      starts. New objects never take a slot inside it (GCObjectRegistry::Add), so a collection
//      never sweeps an object born during it; and a reference stored while marking runs into an
//      object of the range that is not yet marked is queued by the barrier when its owner is
//      already marked or lies outside the range (born during the collection).
//   3. An object is marked in this collection iff its mark epoch == g_GCEpoch; its bitmap bit
//      says the same for the sweep. KKOF_MARK_QUEUED is set exactly while it is on the mark stack
//      through a header-checked entry (a forced one, or any for an object outside the object
//      heap). An object of the object heap queued without force is entered by its seen bit alone
//      (Code_ObjectHeap), once per collection and without reading its header: the generation
//      filter is then Mark's, when the entry leaves the queue. So an object of the heap is on the
//      stack only if its seen bit is set and it is not marked, or its queued flag is set.
//   4. Dead objects are swept only after their finalisers ("@@Dispose@@") ran in an earlier,
//      abandoned collection: a collection that runs any finaliser sweeps nothing.
//
// States and the function that moves between them (all in GC_Collect):
//   idle --(start: epoch+1, range, root set n queued)--> marking
//   marking --(budget spent)--> marking (next frame's step continues)
//   marking --(stack empty)--> finalising: the range is walked for dead objects' finalisers
//   finalising --(walk done; a finaliser ran)--> idle, nothing swept
//   finalising --(walk done)--> sweeping (dead objects destroyed, or handed to "GC Thread")
//   sweeping --(walk done)--> compacting (promotion for n >= 2, compaction for every n)
//   compacting --(walk done)--> statistics, next generation chosen --> idle
// Every walk after marking is budgeted like marking and resumes at its cursor in the next step,
// so no step's cost grows with the registry. Between those steps the script runs; two rules keep
// that safe:
//   5. From the end of marking the compaction region (the slots of generations 0..n) is reserved:
//      objects born meanwhile take slots outside it and stay in generation 0, while every object
//      inside it that the walk has not reached yet counts, for the write barrier, as already
//      promoted (GenerationForBarrier). The root sets are moved with the promotion at the end of
//      marking, so the remembered sets match the generations objects are about to have.
//   6. A forced step finishes a collection past its marking (without budget) before it abandons
//      anything; only a collection still marking is abandoned.
//   7. An object found dead and not yet swept is reachable only through weak references, which
//      read it as gone (GC_AwaitsSweep) so that no script holds it when the sweep reaches it.
//   8. Every collection compacts its region, also one of 0 or 1, which promotes nothing: the slot
//      ranges of generations 0..n are rebuilt from where their objects end up, so they hold the
//      survivors and no more. A range that only widened would take in every slot a young object
//      ever held (a long-lived young object at its low end, the newest at its high end): each
//      collection would reserve nearly the whole registry, objects born during it would have to
//      go past its end, and the registry would keep growing while the objects alive stay few.
// A step ends while the longest stretch of its work between two looks at the clock, and a margin
// for the host's stalls, still fit before its deadline (StepClock); every piece of work between
// two looks is bounded: the mark queue's pushes find their memory already touched, warmed as
// objects register (MarkQueue), the drain of the thread's results,
// the sweep and the release of dead arrays go on at their cursors in the next step.
// A forced step (generation argument, gc_collect) abandons any collection still marking and runs
// a complete one at once, waiting for the thread when it is still busy with the previous batch
// (freeing that batch itself when the thread has not started it). A step that ends its marking
// while the thread is behind lets it have until the next step; the next step frees what the thread
// has not started, within its time, so a thread the host runs late holds up no collection.
// A script run that spends its allocation budget gets such a forced step at the interpreter's next
// safe point (GC_SafePoint), of the generation the automatic collection takes next, or of the
// whole heap once the registry has doubled since the whole heap was last collected: the young
// collections cannot free what an older object's stores remembered, so they alone let a long run
// grow without bound. The frame loop's steps run with the interpreter idle, so its value
// stack holds nothing then; a safe point's step adds the interpreter's values to the extra roots,
// and is complete, so no barrier has to cover values that move between its stack and objects. It
// runs only where no built-in is in progress below the running code: a built-in may hold what it
// made in its own frame (the struct `new` makes while its constructor runs), which no root reaches.
#include "Files/Code/Code_GC.h"

#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Caches.h"
#include "Files/Code/Code_Console.h"
#include "Files/Code/Code_GCThread.h"
#include "Files/Code/Code_Method.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_ObjectHeap.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Code/Code_VariableAccess.h"
#include "Files/Code/Code_RunState.h"
#include "Platform/CRobinHoodMap.h"
#include "Platform/Timing.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <exception>
#include <vector>

// Root sets hash an object address as ((a >> 6) * 7 + 1) in 32 bits, like the root container.
struct GCRootKey {
    KKObjectBase* object;
};
template <>
struct CRobinHoodKey<GCRootKey, void> {
    static uint32_t Hash(GCRootKey k) { return uint32_t(int64_t(reinterpret_cast<intptr_t>(k.object)) >> 6) * 7u + 1u; }
    static bool Equal(GCRootKey a, GCRootKey b) { return a.object == b.object; }
};

uint32_t g_GCEpoch = 1;
int32_t g_GCCollectingGeneration = kGCNoMarking;
bool g_GCForceFull = false;
int32_t g_GCMarkedCount = 0;
bool g_GCOn = true;
bool g_GCSafePointWanted = false;
bool g_GCInProgress = false;

namespace {

using RootSet = CRobinHoodMap<GCRootKey, KKObjectBase*>;

struct Generation {
    RootSet* roots = nullptr;
    int32_t lowSlot = INT32_MAX;
    int32_t highSlot = -1;
    int32_t lastCollection = -1;
    int32_t baseTouched = 0;
    int32_t baseCollected = 0;
    int32_t touched = 0;
    int32_t collected = 0;
    float collectedRatio = 4096.0f;
    int32_t previousMaxAge = 0;
    int32_t maxAge = 0;
    int32_t referenceGeneration = 0;
    int64_t traversalTime = 0;
    int64_t reserved[2] = {0, 0};   // no reader
};

// A queued object, its force flag in the low bit of the address (objects are cache-line aligned).
struct MarkEntry {
    uintptr_t bits;
    static MarkEntry Of(KKObjectBase* o, bool force) { return MarkEntry{reinterpret_cast<uintptr_t>(o) | uintptr_t(force)}; }
    KKObjectBase* object() const { return reinterpret_cast<KKObjectBase*>(bits & ~uintptr_t(1)); }
    bool force() const { return (bits & 1) != 0; }
};
static_assert(alignof(KKObjectBase) >= 2);

// The mark queue: first in, first out, in page-sized blocks linked front to back. Blocks leaving
// the front go back to a spare list and are never returned, so once a collection has seen its
// largest queue no later one allocates, and no push or pop ever moves or copies entries.
// First touching fresh memory is costly on some hosts (tens of microseconds a page), and a block
// taken at once by a push would put that cost inside one mark step: so the blocks are carved from
// slabs left untouched until needed and warmed (touched) before any push needs them. The registry
// warms them as it fills, keeping room for an entry per registered object, which is what a
// collection queues at most but for a few roots queued twice (GCObjectRegistry::Add): marking
// then touches no fresh page. Should a queue outgrow that, the mark loop warms a block ahead of
// its pushes when its step has the time for it.
class MarkQueue {
public:
    MarkQueue() = default;
    MarkQueue(const MarkQueue&) = delete;
    MarkQueue& operator=(const MarkQueue&) = delete;

    bool empty() const { return count_ == 0; }
    size_t size() const { return count_; }

    void push_back(const MarkEntry& e)
    {
        if (!tail_ || tailPos_ == kBlock) AddBlock();
        tail_->entries[tailPos_++] = e;
        ++count_;
    }
    const MarkEntry& front() const { return head_->entries[headPos_]; }
    void pop_front()
    {
        --count_;
        if (++headPos_ < kBlock && count_) return;
        if (!count_) {   // empty: keep one block, start it afresh
            for (Block* b = head_->next; b;) {
                Block* next = b->next;
                Release(b);
                b = next;
            }
            head_->next = nullptr;
            tail_ = head_;
            headPos_ = tailPos_ = 0;
            return;
        }
        Block* done = head_;
        head_ = head_->next;
        headPos_ = 0;
        Release(done);
    }
    // The entries from the front on when the front block holds more than n of them, else null:
    // the mark loop's look ahead then indexes them directly.
    const MarkEntry* FrontRun(size_t n) const
    {
        return count_ > n && headPos_ + n < kBlock ? &head_->entries[headPos_] : nullptr;
    }
    // The entry d places behind the front (d < size()).
    const MarkEntry& operator[](size_t d) const
    {
        const Block* b = head_;
        size_t p = headPos_ + d;
        while (p >= kBlock) {
            p -= kBlock;
            b = b->next;
        }
        return b->entries[p];
    }
    template <class F>
    void ForEach(F&& f)
    {
        size_t left = count_;
        uint32_t pos = headPos_;
        for (Block* b = head_; b && left; b = b->next, pos = 0)
            for (; pos < kBlock && left; ++pos, --left) f(b->entries[pos]);
    }
    void clear()
    {
        while (count_) pop_front();
    }

    // Entries the queue's blocks hold, in use and spare: all of them touched.
    size_t Capacity() const { return size_t(blocks_) * kBlock; }
    // Entries that can be pushed before a push has to touch a fresh page.
    size_t WarmRoom() const { return (tail_ ? kBlock - tailPos_ : 0) + size_t(spareCount_) * kBlock; }
    // Touches one fresh block and files it with the spares.
    void WarmBlock()
    {
        Block* b = Carve();
        b->next = spare_;
        spare_ = b;
        ++spareCount_;
    }

private:
    static constexpr size_t kPage = 4096;
    static constexpr uint32_t kBlock = (kPage - sizeof(void*)) / sizeof(MarkEntry);   // 511 entries
    static constexpr size_t kSlabBlocks = 64;                                         // 256 KB slabs
    struct Block {
        Block* next;
        MarkEntry entries[kBlock];
    };
    static_assert(sizeof(Block) <= kPage);

    // A block of fresh memory, from the current slab or a new one; writing its link touches it.
    Block* Carve()
    {
        if (cold_ == coldEnd_) {
            // Slabs live for the process, like the collector; their pages are touched only as
            // blocks are carved, and the blocks start on page boundaries, a page each.
            auto* raw = static_cast<char*>(MemoryManager::Alloc(kSlabBlocks * kPage + kPage, __FILE__, __LINE__, false));
            cold_ = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(raw) + kPage - 1) & ~uintptr_t(kPage - 1));
            coldEnd_ = cold_ + kSlabBlocks * kPage;
        }
        Block* b = reinterpret_cast<Block*>(cold_);
        cold_ += kPage;
        ++blocks_;
        b->next = nullptr;
        return b;
    }
    void AddBlock()
    {
        Block* b = spare_;
        if (b) {
            spare_ = b->next;
            --spareCount_;
        } else {
            b = Carve();
        }
        b->next = nullptr;
        if (tail_) tail_->next = b;
        else head_ = b, headPos_ = 0;
        tail_ = b;
        tailPos_ = 0;
    }
    void Release(Block* b)
    {
        b->next = spare_;
        spare_ = b;
        ++spareCount_;
    }
    Block* head_ = nullptr;
    Block* tail_ = nullptr;
    uint32_t headPos_ = 0;
    uint32_t tailPos_ = 0;
    size_t count_ = 0;
    Block* spare_ = nullptr;
    int spareCount_ = 0;
    int blocks_ = 0;            // blocks carved
    char* cold_ = nullptr;      // untouched blocks of the current slab: [cold_, coldEnd_)
    char* coldEnd_ = nullptr;
};

// The least allocation budget: so many objects are made before a safe point collects, however few
// live, so that a collection's fixed costs stay small beside the allocation between two.
constexpr int64_t kAllocationBudgetFloor = 1 << 14;

struct Registry {
    KKObjectBase** entries = nullptr;
    int32_t capacity = 0;
    int32_t count = 0;
    int32_t cursor = 0;
    std::vector<int32_t> freeIndices;
};

struct Collector {
    Generation generations[kGCGenerations];
    Registry registry;
    std::vector<uint32_t> bitmap;
    MarkQueue markStack;
    // Dead arrays of the sweep in progress (destroyed on the main thread): kept until the sweep's
    // walk ends, since other dead objects still release their references to them.
    std::vector<KKObjectBase*> deadArrays;
    size_t deadArrayCursor = 0;         // the release of the dead arrays, resumed step by step:
    int32_t deadElementCursor = 0;      //   the array and element reached,
    bool deadArraysReleased = false;    //   and whether every element is released (then destroyed)
    std::vector<KKObjectBase*> owners;   // changed only by GC_PushOwner / GC_PopOwner (g_GCOwnerDepth)
    std::vector<KKObjectBase*> extraRoots;

    bool inProgress = false;
    enum class Phase : uint8_t { Marking, Finalising, Sweeping, Compacting } phase = Phase::Marking;
    int32_t collecting = 0;             // n of the collection in progress
    int32_t walkCursor = 0;             // next slot of the finalising, sweeping or compacting walk
    bool finaliserRan = false;
    std::exception_ptr finaliserError;  // the first error a finaliser raised, rethrown at the walk's end
    int32_t sweptCount = 0;
    int32_t sweepSeen = 0;
    int32_t sweepLimit = 0;             // registry count when the sweep began
    bool sweepViaThread = false;
    // A step at the end of marking found the thread still on the previous batch: the next one
    // frees what the thread has not started (GC_HelpThread) rather than wait for it again.
    bool threadBehind = false;
    int32_t regionStart = 0;            // compaction region [regionStart, regionEnd), reserved
    int32_t regionEnd = 0;              //   from the end of marking to the end of compaction
    int32_t compactWrite = 0;
    // Nothing of the region is promoted (no object of generations 0..n-2 in it): while the walk
    // finds no free slot either, no object moves and the slot ranges stay what they were at the
    // sweep's start (kept here), so the walk reads the registry's entries and not the objects.
    bool compactInPlace = false;
    int32_t keptLowSlot[kGCGenerations] = {};
    int32_t keptHighSlot[kGCGenerations] = {};
    int32_t rangeStart = 0;
    int32_t rangeEnd = 0;
    int32_t nextGeneration = 0;
    int32_t lastCollected = 0;
    int32_t counter = 0;
    int32_t collectionMaxAge = 0;
    float stepMinimum = 0.0f;
    int32_t previousRegistryCount = -1;
    bool completed = false;

    bool autoCollect = true;
    bool forceRequest = false;
    int64_t budget = 100;
    bool useThread = true;
    bool useThreadRequested = true;
    bool loading = false;

    // The allocation budget of the script run in progress (GC_SafePoint): objects registered since
    // the last completed collection, and how many may register before a safe point collects.
    int64_t bornSinceCollection = 0;
    int64_t allocationBudget = kAllocationBudgetFloor;
    // Objects registered after the last completed collection of the whole heap (generation 3 or
    // above), and whether the last young collection freed less than half of what was made since
    // the collection before it: see SafePointGeneration.
    int64_t liveAfterWhole = 0;
    bool youngFreesLittle = false;
    void (*scriptRoots)() = nullptr;    // the interpreter's roots, while a safe point collects

    // What warming one block of the mark queue took (microseconds): the longest seen, decaying.
    int64_t warmCost = 50;

    int64_t lastStepTime = 0;
    int64_t runningCollectionTime = 0;
    int64_t collectionTime = 0;
};

// The collector lives for the process (objects outlive statics); made on first use. Its address is
// kept in a plain pointer so that the hot paths read it without the guard of a local static.
Collector* g_collector = nullptr;

__attribute__((noinline)) Collector& MakeCollector()
{
    static Collector* c = new Collector();
    g_collector = c;
    return *c;
}

inline Collector& C() { return g_collector ? *g_collector : MakeCollector(); }

// Every start and end of a collection goes through here: the barrier's inline test reads the copy.
inline void SetInProgress(Collector& c, bool on)
{
    c.inProgress = on;
    g_GCInProgress = on;
}

RootSet& Roots(int g)
{
    Generation& gen = C().generations[g];
    if (!gen.roots) gen.roots = new RootSet(16);
    return *gen.roots;
}

// Enters o in root set g. The mark on o lets the removals skip objects no root set ever held, as
// nearly every short-lived one is.
void AddToRoots(int g, KKObjectBase* o)
{
    o->m_flags |= KKOF_IN_ROOTS;
    Roots(g).Insert(GCRootKey{o}, o);
}

inline bool MayBeInRoots(const KKObjectBase* o) { return (o->m_flags & KKOF_IN_ROOTS) != 0; }

inline bool InRange(int32_t slot)
{
    const Collector& c = C();
    return slot >= c.rangeStart && slot < c.rangeEnd;
}

// Slots a new object may not take: the snapshot range while marking, the compaction region from
// the end of marking until compaction is done.
inline bool Reserved(int32_t slot)
{
    const Collector& c = C();
    if (c.inProgress && c.phase != Collector::Phase::Marking && slot >= c.regionStart && slot < c.regionEnd) return true;
    return slot >= c.rangeStart && slot < c.rangeEnd;
}

inline bool MarkedNow(const KKObjectBase* o) { return o->m_markEpoch == int32_t(g_GCEpoch); }

// The generation the write barrier files an object under: past marking, an object of the
// compaction region that the compaction walk has not reached yet is taken as already promoted.
inline int32_t GenerationForBarrier(const KKObjectBase* o)
{
    const Collector& c = C();
    const int32_t g = o->m_generation;
    if (!c.inProgress || c.phase == Collector::Phase::Marking || c.collecting < 2 || g >= c.collecting - 1) return g;
    const int32_t slot = o->m_registrySlot;
    const int32_t unreached = c.phase == Collector::Phase::Compacting ? c.walkCursor : c.regionStart;
    return slot >= unreached && slot < c.regionEnd ? g + 1 : g;
}

// Rebuilds a root set at `capacity`, keeping its members.
void RebuildRoots(RootSet& set, int capacity)
{
    std::vector<KKObjectBase*> keep;
    keep.reserve(size_t(set.Count()));
    set.ForEach([&](GCRootKey k, KKObjectBase*) { keep.push_back(k.object); });
    set.Init(capacity);
    for (KKObjectBase* o : keep) set.Insert(GCRootKey{o}, o);
}

void ShrinkRoots(RootSet& set)
{
    if (set.Capacity() <= 16 || set.Count() * 16 >= set.Capacity()) return;
    const int want = std::max(16, int(float(set.Count()) * 1.6666666f));
    int capacity = 1;
    while (capacity < want) capacity <<= 1;
    if (capacity <= set.Capacity()) RebuildRoots(set, capacity);
}

void ResetMarkStack()
{
    Collector& c = C();
    c.markStack.ForEach([](MarkEntry& e) {
        if (KKObjectBase* o = e.object()) o->m_flags &= ~KKOF_MARK_QUEUED;
    });
    c.markStack.clear();
}

// The registered root sources (GC_AddRootSource), asked in the order they came.
constexpr int kMaxRootSources = 8;
GCRootSource g_rootSources[kMaxRootSources] = {};
int g_rootSourceCount = 0;

void AskRootSources()
{
    for (int i = 0; i < g_rootSourceCount; ++i) g_rootSources[i]();
}

void RebuildExtraRoots()
{
    Collector& c = C();
    c.extraRoots.clear();
    // The global-variables object lives as long as its game, whatever refers to it.
    GCGeneration::AddRoot(g_pGlobal, true);
    // So does the root container: native state (data structures, handlers) keeps its objects there,
    // also while no game's globals exist.
    GCGeneration::AddRoot(g_pObjectContainer, true);
    AskRootSources();   // what the layers above keep alive (the runtime's instances)
    for (KKObjectBase* o : c.extraRoots) GC_QueueObject(o, true);
    // A collection at a safe point of a running script: the interpreter's values, and objects
    // native code is building (the owner stack).
    if (c.scriptRoots) {
        c.scriptRoots();
        for (KKObjectBase* o : c.owners) GC_QueueObject(o, false);
    }
}

void EmptyRange()
{
    Collector& c = C();
    c.rangeStart = c.rangeEnd = 0;
}

void ChooseNextGeneration(int g)
{
    Collector& c = C();
    c.lastCollected = g;
    Generation& r = c.generations[g];
    bool promote = false;
    if (r.baseTouched == 0) {
        promote = false;
    } else if (r.touched <= 200 && r.traversalTime <= 500) {
        promote = false;
    } else {
        const float divisor = float(r.baseTouched - r.baseCollected);
        const float growth = divisor > 0.0f ? float(r.touched - r.collected) / divisor : 0.0f;
        bool decided = false;
        if (growth > 2.0f) {
            promote = decided = true;
        } else if (g < 3 && r.touched > 0) {
            if (r.collectedRatio == 0.0f) {
                promote = decided = true;
            } else if (r.collectedRatio > 0.0f) {
                const float y = float(r.collected) / float(r.touched);
                const float old = r.collectedRatio;
                r.collectedRatio *= 1.1f;
                if (y < 4.0f && y / old < 0.5f) promote = decided = true;
            }
        }
        if (!decided && (g == 1 || g == 2)) {
            const Generation& below = c.generations[g - 1];
            promote = below.traversalTime > 0 && double(r.traversalTime) / double(below.traversalTime) > 2.0;
        }
    }
    if (promote) {
        c.nextGeneration = g + 1;
        if (c.nextGeneration >= 4) {
            c.generations[3].baseTouched = c.generations[3].touched;
            c.nextGeneration = 3;
        }
    } else {
        c.nextGeneration = 0;
    }
    ++c.counter;
}

// A step's look at the clock. Its time is spent when the longest stretch of work between two looks
// would no longer fit before the deadline: the step ends within its budget rather than a stretch
// after it, the work after its last look included. A stretch takes long when the host stalls the
// program (some hosts do so at every timer tick, for 20 to 50 microseconds), and the next stall
// may be longer: so besides the longest stretch of this step a margin counts, twice the longest
// stretch of recent steps, shrinking by a 128th a step once the stalls stop. It is at most three
// fifths of the budget: a step that ends at its margin then still has room for a stall of half
// its budget after its last look (a margin of half the budget left none for the look's own
// stretch, and such steps ran just past the budget), and it keeps two fifths of it for work.
struct StepClock {
    int64_t last = 0;      // the previous look
    int64_t longest = 0;   // the longest stretch between two looks in this step
    int32_t looks = 0;
    double margin = 0;     // twice the longest stretch of recent steps, decaying (microseconds)
};
StepClock g_stepClock;

void StepClock_Start(int64_t stepStart, int64_t budget)
{
    StepClock& k = g_stepClock;
    k.margin = std::max(double(std::min(2 * k.longest, budget * 3 / 5)), k.margin * (127.0 / 128.0));
    k.last = stepStart;
    k.longest = 0;
    k.looks = 0;
}

bool StepTimeSpent(int64_t deadline)
{
    if (deadline == INT64_MAX) return false;   // a forced step: no budget, no clock
    const int64_t now = Timing_Time();
    const int64_t stretch = now - g_stepClock.last;
    g_stepClock.last = now;
    ++g_stepClock.looks;
    if (stretch > g_stepClock.longest) g_stepClock.longest = stretch;
    return now >= deadline - std::max(g_stepClock.longest, int64_t(g_stepClock.margin));
}

// The mark loop's look at the clock, every few entries: true when the step's time is spent. While
// the queue's warm room runs low it warms a block, when the step has the time for that; without
// the time it ends the step before a push would have to touch a fresh page itself, and the next
// step warms at its first look, whatever the warming may cost: no later step has more time.
constexpr size_t kWarmRoomWanted = 512;   // about a block: room for the pushes of many entries
constexpr size_t kWarmRoomLeast = 64;

bool MarkTimeSpent(int64_t deadline)
{
    Collector& c = C();
    if (StepTimeSpent(deadline)) return true;
    const size_t room = c.markStack.WarmRoom();
    if (room >= kWarmRoomWanted) return false;
    const int64_t now = g_stepClock.last;
    if (now + c.warmCost > deadline && g_stepClock.looks > 1) return room < kWarmRoomLeast;
    c.markStack.WarmBlock();
    g_stepClock.last = Timing_Time();   // the warming is costed apart, not as a stretch of marking
    // A stall of the host met while warming says nothing of the next warming: a sample counts
    // for no more than the budget.
    const int64_t cost = std::min(g_stepClock.last - now, std::max<int64_t>(c.budget, 1));
    c.warmCost = cost > c.warmCost ? cost : c.warmCost - (c.warmCost - cost) / 16;
    return false;
}

// The walks after marking take one slot at a time and look at the clock every kWalkCheck slots;
// each returns true when it reached its end, false when the step's time is spent (its cursor then
// holds where the next step goes on). A slot of the compaction writes to its object, which on some
// hosts costs tens of microseconds the first time a page is written, so the looks come often: a
// stretch between two stays short next to the budget.
constexpr int32_t kWalkCheck = 8;

inline bool WalkTimeSpent(int32_t walked, int64_t deadline)
{
    return (walked & (kWalkCheck - 1)) == kWalkCheck - 1 && StepTimeSpent(deadline);
}

// Runs the finalisers of the unmarked objects of the range.
bool FinaliseStep(int n, int64_t deadline)
{
    Collector& c = C();
    for (int32_t walked = 0; c.walkCursor < c.rangeEnd; ++c.walkCursor, ++walked) {
        if (WalkTimeSpent(walked, deadline)) return false;
        const int32_t i = c.walkCursor;
        const uint32_t word = c.bitmap[size_t(i) >> 5];
        if (word == 0xFFFFFFFFu) {   // 32 live objects: on to the next word
            c.walkCursor |= 31;
            continue;
        }
        if ((word >> (i & 31)) & 1) continue;
        KKObjectBase* o = c.registry.entries[i];   // re-read: a finaliser may grow the registry
        if (!o || o->m_generation > n || (o->m_flags & KKOF_FINALISED)) continue;
        RValue* dispose = o->GetDisposeMethod();
        if (!dispose || RValue_GetKind(dispose) == RVK_UNSET) continue;
        o->m_flags |= KKOF_FINALISED;
        c.finaliserRan = true;
        RValue result;
        result.kind = RVK_UNDEFINED;
        try {
            Method_Invoke(o, o, &result, dispose->obj, 0, nullptr);
        } catch (...) {
            if (!c.finaliserError) c.finaliserError = std::current_exception();
        }
        RValue_FreeIfRef(&result);
    }
    return true;
}

// The sweep's work between two looks at the clock, in units of one slot: a dead object costs more
// (root-set removals, its release or hand-over), an element of a dead array one unit.
constexpr int32_t kSweepCheck = 2048;
constexpr int32_t kDeadObjectWork = 64;

// Fetches ahead what the release of dead arrays reads: an array's storage fields some arrays on,
// and the elements of a nearer one, whose storage pointer has arrived by then.
inline void PrefetchDeadArrays(KKObjectBase* const* dead, size_t at, size_t count)
{
    if (at + 8 < count) __builtin_prefetch(&static_cast<RefDynamicArrayOfRValue*>(dead[at + 8])->m_items);
    if (at + 4 < count) __builtin_prefetch(static_cast<RefDynamicArrayOfRValue*>(dead[at + 4])->m_items);
}

// Dead arrays go in two rounds: every one lets go of its elements while all of them still exist
// (an element may be another dead array, whose count it lowers), then all are destroyed. Both
// rounds resume at their cursors in the next step; the arrays are unreachable meanwhile (the sweep
// cleared their weak references), so nothing but this walk touches them.
bool ReleaseDeadArrays(int64_t deadline)
{
    Collector& c = C();
    int32_t work = 0;
    const auto timeSpent = [&](int32_t units) {
        work += units;
        if (work < kSweepCheck) return false;
        work = 0;
        return StepTimeSpent(deadline);
    };
    const size_t count = c.deadArrays.size();
    KKObjectBase* const* dead = c.deadArrays.data();
    if (!c.deadArraysReleased) {
        for (; c.deadArrayCursor < count; ++c.deadArrayCursor, c.deadElementCursor = 0) {
            PrefetchDeadArrays(dead, c.deadArrayCursor, count);
            auto* a = static_cast<RefDynamicArrayOfRValue*>(dead[c.deadArrayCursor]);
            // The elements go in runs that fit the work left before the next look at the clock.
            const int32_t length = a->Length();
            int32_t e = c.deadElementCursor;
            while (e < length) {
                if (work >= kSweepCheck) {
                    work = 0;
                    if (StepTimeSpent(deadline)) {
                        c.deadElementCursor = e;
                        return false;
                    }
                }
                const int32_t end = std::min(length, e + (kSweepCheck - work));
                work += end - e;
                for (; e < end; ++e) {
                    RValue* v = a->ElementAt(e);
                    RValue_FreeIfRef(v);
                    v->kind = RVK_UNDEFINED;
                }
            }
            a->m_length = 0;   // released: its destruction need not read the elements again
        }
        c.deadArraysReleased = true;
        c.deadArrayCursor = 0;
    }
    for (; c.deadArrayCursor < count; ++c.deadArrayCursor) {
        if (timeSpent(kDeadObjectWork)) return false;
        if (c.deadArrayCursor + 4 < count) __builtin_prefetch(dead[c.deadArrayCursor + 4], 1);
        KKObjectBase::Destroy(dead[c.deadArrayCursor], false);
    }
    c.deadArrays.clear();
    c.deadArrayCursor = 0;
    c.deadElementCursor = 0;
    c.deadArraysReleased = false;
    return true;
}

// Kinds the collector's thread may free: freeing one touches only its own members and memory once
// the sweep has cleared its weak references. The other kinds reach state of the main thread when
// freed (an instance its object type's lists, a method its bound values, the native holders their
// resources) and are destroyed by the sweep itself.
bool FreedOffThread(int32_t kind)
{
    return ObjectKind_IsRecycled(kind) || kind == OBJECT_KIND_ARRAY || kind == OBJECT_KIND_WEAKREF;
}

// Sweeps the unmarked objects of generations 0..n in the range, a slot at a time, so that a step
// ends after a bounded number of dead objects however many one word holds.
bool SweepStep(int n, int64_t deadline)
{
    Collector& c = C();
    int32_t work = 0;
    while (c.walkCursor < c.rangeEnd && c.sweepSeen < c.sweepLimit) {
        if (work >= kSweepCheck) {
            work = 0;
            if (StepTimeSpent(deadline)) return false;
        }
        const int32_t i = c.walkCursor;
        const int32_t w = i >> 5;
        const uint32_t bits = c.bitmap[size_t(w)];
        if (bits == 0xFFFFFFFFu && (i & 31) == 0 && i + 32 <= c.rangeEnd) {
            c.sweepSeen += 32;   // 32 live objects at once
            c.walkCursor = i + 32;
            work += 32;
            continue;
        }
        ++c.walkCursor;
        ++work;
        // The header of the next dead object a few slots on is fetched while this one is swept.
        const int32_t ahead = i + 8;
        if (ahead < c.rangeEnd && !((c.bitmap[size_t(ahead) >> 5] >> (ahead & 31)) & 1))
            if (KKObjectBase* next = c.registry.entries[ahead]) __builtin_prefetch(next, 1);
        KKObjectBase* o = c.registry.entries[i];
        if (!o) continue;
        ++c.sweepSeen;
        if ((bits >> (i & 31)) & 1) continue;
        if (o->m_generation > n) continue;
        work += kDeadObjectWork;
        if (o->m_registrySlot != i)
            Console_ErrorPrintf("Entry in wrong slot - entry = %d, actual = %d\n", i, o->m_registrySlot);
        if (MayBeInRoots(o))
            for (int g = 0; g < n; ++g)
                if (c.generations[g].roots) c.generations[g].roots->Remove(GCRootKey{o});
        ++c.sweptCount;
        if (c.sweepViaThread && FreedOffThread(o->m_objectKind)) {
            o->ClearWeakRefs();
            GCObjectRegistry::Free(i);
            o->m_registrySlot = -1;
            GC_HandToThread(o);
        } else if (o->m_objectKind == OBJECT_KIND_ARRAY) {
            o->ClearWeakRefs();   // it waits for the walk's end: no weak reference hands it out meanwhile
            c.deadArrays.push_back(o);
        } else {
            // A recycled struct keeps its small member map, as one the thread frees does: the
            // next struct made takes it over without allocating one.
            KKObjectBase::Destroy(o, true);
        }
    }
    return ReleaseDeadArrays(deadline);
}

// Promotes the objects of the compaction region (below generation n - 1: none for n < 2) and
// packs them towards its start. A region with nothing to promote stays as it is while its walk
// meets no free slot: that walk reads only the registry's entries (compactInPlace).
bool CompactStep(int n, int64_t deadline)
{
    Collector& c = C();
    // The slot ranges widen in locals over the walk and are stored as the step leaves it.
    int32_t low[kGCGenerations], high[kGCGenerations];
    for (int g = 0; g < kGCGenerations; ++g) low[g] = c.generations[g].lowSlot, high[g] = c.generations[g].highSlot;
    const auto storeRanges = [&] {
        for (int g = 0; g < kGCGenerations; ++g) c.generations[g].lowSlot = low[g], c.generations[g].highSlot = high[g];
    };
    KKObjectBase** const entries = c.registry.entries;
    if (c.compactInPlace) {
        for (int32_t walked = 0; c.walkCursor < c.regionEnd; ++c.walkCursor, ++walked) {
            if (WalkTimeSpent(walked, deadline)) return false;
            if (!entries[c.walkCursor]) {   // a free slot: the objects after it move, so all are walked
                c.compactInPlace = false;
                c.walkCursor = c.regionStart;
                break;
            }
        }
        if (c.compactInPlace) {
            for (int g = 0; g <= n; ++g) {
                low[g] = std::min(low[g], c.keptLowSlot[g]);
                high[g] = std::max(high[g], c.keptHighSlot[g]);
            }
            c.compactWrite = std::max(c.compactWrite, c.regionEnd);
        }
    }
    for (int32_t walked = 0; c.walkCursor < c.regionEnd; ++c.walkCursor, ++walked) {
        if (WalkTimeSpent(walked, deadline)) {
            storeRanges();
            return false;
        }
        const int32_t i = c.walkCursor;
        if (i + 16 < c.regionEnd)
            if (KKObjectBase* ahead = entries[i + 16]) __builtin_prefetch(&ahead->m_generation, 1);
        KKObjectBase* o = entries[i];
        if (!o) continue;
        int32_t g = o->m_generation;
        if (g < n - 1) o->m_generation = ++g;
        const int32_t write = c.compactWrite++;
        if (write != i) {
            entries[write] = o;
            entries[i] = nullptr;
            o->m_registrySlot = write;
        }
        low[g] = std::min(low[g], write);
        high[g] = std::max(high[g], write);
    }
    storeRanges();
    c.registry.freeIndices.clear();
    c.registry.cursor = c.compactWrite < c.registry.capacity ? c.compactWrite : 0;
    return true;
}

void UpdateStatistics(int n, int64_t stepTime)
{
    Collector& c = C();
    Generation& r = c.generations[n];
    if (r.lastCollection < 0) {
        r.baseCollected = r.collected;
        r.baseTouched = g_GCMarkedCount;
        r.referenceGeneration = n;
    } else if (c.counter > r.lastCollection + 1) {
        r.referenceGeneration = n;
        for (int j = n + 1; j < kGCGenerations; ++j) {
            if (c.generations[j].lastCollection <= r.lastCollection) continue;
            r.baseTouched = g_GCMarkedCount;
            r.collectedRatio = g_GCMarkedCount ? float(r.collected) / float(g_GCMarkedCount) : 4096.0f;
            r.previousMaxAge = r.maxAge;
            r.referenceGeneration = j;
        }
    }
    r.maxAge = c.collectionMaxAge;
    r.lastCollection = c.counter;
    r.touched = g_GCMarkedCount;
    r.traversalTime += stepTime;
    SetInProgress(c, false);
    EmptyRange();
    c.completed = true;
    if (n >= 3) c.liveAfterWhole = c.registry.count;
    else c.youngFreesLittle = int64_t(r.collected) * 2 < c.bornSinceCollection;
    c.bornSinceCollection = 0;
    c.allocationBudget = std::max<int64_t>(kAllocationBudgetFloor, c.registry.count);
    g_GCSafePointWanted = false;
}

} // namespace

// ---- Settings -----------------------------------------------------------------------------------

bool GC_IsOn() { return g_GCOn; }
void GC_Enable(bool on) { C().autoCollect = on; }
bool GC_IsEnabled() { return C().autoCollect; }
void GC_RequestCollect()
{
    C().forceRequest = true;
    C().nextGeneration = 3;
}
void GC_SetTargetFrameTime(int64_t micros) { C().budget = micros < 0 ? 0 : micros; }
int64_t GC_GetTargetFrameTime() { return C().budget; }
void GC_SetUseThreadRequested(bool on) { C().useThreadRequested = on; }
bool GC_UsesThread() { return C().useThread; }
bool GC_InProgress() { return C().inProgress; }
bool GC_StepCompletedCollection() { return C().completed; }
int GC_LastCollectedGeneration() { return C().lastCollected; }
int GC_NextGeneration() { return C().nextGeneration; }
void GC_SetNextGeneration(int generation)
{
    if (!C().inProgress) C().nextGeneration = std::clamp(generation, 0, kGCGenerations - 1);
}
GCPhase GC_CollectionPhase()
{
    const Collector& c = C();
    if (!c.inProgress) return GCPhase::Idle;
    switch (c.phase) {
    case Collector::Phase::Marking: return GCPhase::Marking;
    case Collector::Phase::Finalising: return GCPhase::Finalising;
    case Collector::Phase::Sweeping: return GCPhase::Sweeping;
    case Collector::Phase::Compacting: return GCPhase::Compacting;
    }
    return GCPhase::Idle;
}
bool GC_AwaitsSweep(const KKObjectBase* o)
{
    const Collector& c = C();
    if (!o || !c.inProgress || (c.phase != Collector::Phase::Finalising && c.phase != Collector::Phase::Sweeping)) return false;
    const int32_t slot = o->m_registrySlot;
    if (slot < c.rangeStart || slot >= c.rangeEnd || o->m_generation > c.collecting) return false;
    return ((c.bitmap[size_t(slot) >> 5] >> (slot & 31)) & 1) == 0;
}
int GC_CollectionCounter() { return C().counter; }
int64_t GC_LastStepTime() { return C().lastStepTime; }
int64_t GC_CollectionTime() { return C().collectionTime; }

GCGenerationStats GC_GetGenerationStats(int g)
{
    const Generation& r = C().generations[g < 0 ? 0 : g >= kGCGenerations ? kGCGenerations - 1 : g];
    return {r.touched, r.collected, r.traversalTime, r.lastCollection, r.baseTouched, r.baseCollected, r.collectedRatio};
}

int GC_GenerationObjectCount(int g)
{
    const Registry& r = C().registry;
    int n = 0;
    for (int32_t i = 0; i < r.capacity; ++i)
        if (r.entries[i] && r.entries[i]->m_generation == g) ++n;
    return n;
}

// ---- Barrier and owners -------------------------------------------------------------------------

void GC_WriteBarrierRecord(KKObjectBase* owner, KKObjectBase* stored)
{
    Collector& c = C();
    auto marking = [&] {
        return c.inProgress && c.phase == Collector::Phase::Marking && InRange(stored->m_registrySlot) && !MarkedNow(stored) &&
               stored->m_generation <= g_GCCollectingGeneration && (MarkedNow(owner) || !InRange(owner->m_registrySlot));
    };
    bool queued = false;
    if (c.inProgress && marking()) {
        GC_QueueObject(stored, false);
        queued = true;
    }
    const int32_t og = GenerationForBarrier(owner), sg = GenerationForBarrier(stored);
    if (og > sg) {
        AddToRoots(sg, stored);
        if (!queued && c.inProgress && marking()) GC_QueueObject(stored, false);
        for (int32_t g = sg + 1; g < og; ++g) AddToRoots(g, owner);
    }
}

int32_t g_GCOwnerDepth = 0;

KKObjectBase* GC_TopOwner()
{
    const auto& o = C().owners;
    return o.empty() ? nullptr : o.back();
}

void GC_PushOwner(KKObjectBase* owner)
{
    if (!g_GCOn) return;
    auto& o = C().owners;
    o.push_back(owner);
    g_GCOwnerDepth = int32_t(o.size());
}

int GC_PopOwner(int n)
{
    auto& o = C().owners;
    const size_t drop = n < 0 ? 0 : std::min(size_t(n), o.size());
    o.resize(o.size() - drop);
    g_GCOwnerDepth = int32_t(o.size());
    return int(o.size());
}

// ---- Registry -----------------------------------------------------------------------------------

namespace {

// The usual registration, the slot the general way below would take: no collection holds slots
// back, and the last freed index is free, or else (none listed) the cursor's slot or the one after
// it. -1 sends the registration the general way.
inline int32_t QuickFreeSlot(const Collector& c, Registry& r)
{
    if (c.inProgress || c.rangeStart != c.rangeEnd) return -1;
    if (!r.freeIndices.empty()) {
        const int32_t i = r.freeIndices.back();
        if (r.entries[i]) return -1;
        r.freeIndices.pop_back();
        return i;
    }
    const int32_t at = r.cursor;
    if (at < 0 || at + 1 >= r.capacity) return -1;
    if (!r.entries[at]) return at;
    return r.entries[at + 1] ? -1 : at + 1;
}

} // namespace

int GCObjectRegistry::Add(KKObjectBase* object)
{
    Collector& c = C();
    Registry& r = c.registry;
    if (const int32_t slot = QuickFreeSlot(c, r); slot >= 0) {
        r.entries[slot] = object;
        ++r.count;
        r.cursor = slot;
        if (c.markStack.Capacity() < size_t(r.count) + kWarmRoomWanted) c.markStack.WarmBlock();
        return slot;
    }
    const bool finishing = c.inProgress && c.phase != Collector::Phase::Marking;
    const int32_t reservedStart = finishing ? std::min(c.rangeStart, c.regionStart) : c.rangeStart;
    const int32_t reservedEnd = finishing ? std::max(c.rangeEnd, c.regionEnd) : c.rangeEnd;
    const int32_t rangeSize = reservedEnd - reservedStart;
    if (r.count >= r.capacity - rangeSize) {
        const int32_t old = r.capacity;
        int32_t grown = int32_t((int64_t(rangeSize) + old) * 3 / 2);
        if (grown < old + 1024) grown = old + 1024;
        r.entries = static_cast<KKObjectBase**>(
            MemoryManager::Realloc(r.entries, uint64_t(grown) * sizeof(KKObjectBase*), __FILE__, __LINE__));
        for (int32_t i = old; i < grown; ++i) r.entries[i] = nullptr;
        r.capacity = grown;
        for (int32_t i = grown - 1; i >= old; --i) r.freeIndices.push_back(i);   // lowest popped first
        // The mark bitmap grows with the registry, here rather than in a budgeted step: the
        // new words are clear, as a step's own resize would leave them.
        c.bitmap.resize((size_t(grown) + 31) / 32, 0u);
    }
    int32_t slot = -1;
    while (!r.freeIndices.empty()) {
        const int32_t i = r.freeIndices.back();
        r.freeIndices.pop_back();
        if (!Reserved(i) && !r.entries[i]) {
            slot = i;
            break;
        }
    }
    if (slot < 0) {
        for (int32_t k = 0, i = r.cursor; k < r.capacity; ++k, i = (i + 1 == r.capacity) ? 0 : i + 1) {
            if (i >= reservedStart && i < reservedEnd) {
                k += reservedEnd - 1 - i;
                i = reservedEnd - 1;
                continue;
            }
            if (!r.entries[i]) {
                slot = i;
                break;
            }
        }
    }
    r.entries[slot] = object;
    ++r.count;
    r.cursor = slot;
    // The mark queue's room follows the registry, a block at a time (see MarkQueue).
    if (c.markStack.Capacity() < size_t(r.count) + kWarmRoomWanted) c.markStack.WarmBlock();
    return slot;
}

void GCObjectRegistry::Free(int slot)
{
    Registry& r = C().registry;
    if (slot < 0 || slot >= r.capacity || !r.entries[slot]) return;
    r.entries[slot] = nullptr;
    r.freeIndices.push_back(slot);
    --r.count;
}

KKObjectBase* GCObjectRegistry::Get(int slot)
{
    const Registry& r = C().registry;
    return (slot < 0 || slot >= r.capacity) ? nullptr : r.entries[slot];
}

int GCObjectRegistry::Count() { return C().registry.count; }
int GCObjectRegistry::Capacity() { return C().registry.capacity; }

// ---- Generations --------------------------------------------------------------------------------

void GCGeneration::AddSlot(int generation, int slot)
{
    Generation& g = C().generations[generation];
    if (slot < g.lowSlot) g.lowSlot = slot;
    if (slot > g.highSlot) g.highSlot = slot;
}

void GCGeneration::AddObject(int generation, KKObjectBase* object)
{
    if (object) AddToRoots(generation, object);
}

void GCGeneration::RemoveObject(int generation, KKObjectBase* object)
{
    if (object && C().generations[generation].roots) C().generations[generation].roots->Remove(GCRootKey{object});
}

bool GCGeneration::HasRoot(int generation, KKObjectBase* object)
{
    RootSet* s = C().generations[generation].roots;
    return s && s->Find(GCRootKey{object});
}

int GCGeneration::RootCount(int generation)
{
    RootSet* s = C().generations[generation].roots;
    return s ? s->Count() : 0;
}

void GCGeneration::AddRoot(KKObjectBase* object, bool force)
{
    if (!object) return;
    if (!force && object->m_generation != 0) return;   // the generation filter is 0
    C().extraRoots.push_back(object);
}

void GC_RemoveFromGenerations(KKObjectBase* object)
{
    if (!object || !MayBeInRoots(object)) return;
    for (int g = 0; g <= object->m_generation && g < kGCGenerations; ++g) GCGeneration::RemoveObject(g, object);
}

int GC_GetNewObjectGeneration() { return C().loading ? 4 : 0; }
void GC_SetLoading(bool loading) { C().loading = loading; }
uint32_t GC_CurrentEpoch() { return g_GCEpoch; }

void GC_RegisterObject(KKObjectBase* object)
{
    object->m_registrySlot = GCObjectRegistry::Add(object);
    object->m_generation = GC_GetNewObjectGeneration();
    object->m_birthEpoch = int32_t(g_GCEpoch);
    if (g_GCOn) GCGeneration::AddSlot(object->m_generation, object->m_registrySlot);
    Collector& c = C();
    if (++c.bornSinceCollection >= c.allocationBudget) g_GCSafePointWanted = true;
}

void GC_CountStorage(uint64_t bytes)
{
    Collector& c = C();
    c.bornSinceCollection += int64_t(bytes / kStorageBytesPerObject);
    if (c.bornSinceCollection >= c.allocationBudget) g_GCSafePointWanted = true;
}

// ---- Marking ------------------------------------------------------------------------------------

void GC_QueueObject(KKObjectBase* o, bool force)
{
    if (!o) return;
    const bool inHeap = ObjectHeap_Contains(o);
    if (inHeap && !force) {
        if (!ObjectHeap_TestAndSetSeen(o, g_GCEpoch)) C().markStack.push_back(MarkEntry::Of(o, false));
        return;
    }
    if ((o->m_flags & KKOF_MARK_QUEUED) || MarkedNow(o)) return;
    if (!force && o->m_generation > g_GCCollectingGeneration) return;
    if (inHeap) ObjectHeap_TestAndSetSeen(o, g_GCEpoch);
    o->m_flags |= KKOF_MARK_QUEUED;
    C().markStack.push_back(MarkEntry::Of(o, force));
}

// Children of the object heap are queued by their seen bit. Any other child found while marking
// waits in a small ring before it is queued: each is prefetched as it enters, and its header
// (queued flag, mark epoch, generation) is read only when it leaves, some dozens of children
// later, by which time it has arrived. The ring exists only inside the mark loop, which drains it
// before the loop ends or the step returns.
namespace {
constexpr uint32_t kChildRing = 64;
KKObjectBase* g_childRing[kChildRing];
uint32_t g_childHead = 0, g_childCount = 0;
bool g_childRingOn = false;

void ChildRing_Drain()
{
    while (g_childCount) {
        KKObjectBase* o = g_childRing[g_childHead];
        g_childHead = (g_childHead + 1) & (kChildRing - 1);
        --g_childCount;
        GC_QueueObject(o, false);
    }
}
} // namespace

void GC_QueueValues(RValue* const* values, int count)
{
    MarkQueue& queue = C().markStack;
    const uint32_t epoch = g_GCEpoch;
    for (int i = 0; i < count; ++i) {
        const uint32_t k = RValue_GetKind(values[i]);
        KKObjectBase* o = values[i]->obj;
        if (!(k == RVK_ARRAY || k == RVK_OBJECT || k == RVK_ACCESSOR) || !o) continue;
        if (ObjectHeap_Contains(o)) {
            if (!ObjectHeap_TestAndSetSeen(o, epoch)) queue.push_back(MarkEntry::Of(o, false));
            continue;
        }
        if (!g_childRingOn) {
            GC_QueueObject(o, false);
            continue;
        }
        __builtin_prefetch(o);
        if (g_childCount == kChildRing) {
            KKObjectBase* oldest = g_childRing[g_childHead];
            g_childRing[g_childHead] = o;
            g_childHead = (g_childHead + 1) & (kChildRing - 1);
            GC_QueueObject(oldest, false);
        } else {
            g_childRing[(g_childHead + g_childCount++) & (kChildRing - 1)] = o;
        }
    }
}

void RValue_QueueForMark(const RValue* v)
{
    const uint32_t k = RValue_GetKind(v);
    if (k == RVK_ARRAY || k == RVK_OBJECT || k == RVK_ACCESSOR) GC_QueueObject(v->obj, false);
}

void GC_ForgetQueued(KKObjectBase* o)
{
    if (!o) return;
    bool queued = (o->m_flags & KKOF_MARK_QUEUED) != 0;
    // The seen bit goes too: the block may hold a new object before this collection ends.
    if (ObjectHeap_Contains(o) && ObjectHeap_ClearSeen(o, g_GCEpoch) && !MarkedNow(o)) queued = true;
    if (!queued) return;
    Collector& c = C();
    c.markStack.ForEach([o](MarkEntry& e) {
        if (e.object() == o) e.bits = 0;
    });
    o->m_flags &= ~KKOF_MARK_QUEUED;
}

// ---- Collection ---------------------------------------------------------------------------------

namespace {

void AccountStep(int n, int64_t stepStart)
{
    Collector& c = C();
    const int64_t spent = Timing_Time() - stepStart;
    c.generations[n].traversalTime += spent;
    c.runningCollectionTime += spent;
    c.lastStepTime = spent;
}

// The end of marking: the walks after it start with the finalisers.
void BeginFinishing(bool threadAvailable)
{
    Collector& c = C();
    c.useThread = c.useThreadRequested;
    g_GCCollectingGeneration = kGCNoMarking;
    c.phase = Collector::Phase::Finalising;
    c.walkCursor = c.rangeStart;
    c.finaliserRan = false;
    c.finaliserError = nullptr;
    // A safe point's sweep stays on the main thread: the script waits for the collection anyway,
    // and what it frees goes straight back to the allocations that follow.
    c.sweepViaThread = c.useThread && threadAvailable && !c.scriptRoots;
}

// The sweep starts: the root sets move with the promotion to come, and from here on the
// compaction region is reserved and its objects count as promoted for the barrier (rules 5, 8).
void BeginSweep(int n)
{
    Collector& c = C();
    c.phase = Collector::Phase::Sweeping;
    c.walkCursor = c.rangeStart;
    c.sweptCount = 0;
    c.sweepSeen = 0;
    c.sweepLimit = c.registry.count;
    for (int k = n - 2; k >= 0; --k) {
        if (!c.generations[k].roots) continue;
        RootSet& from = *c.generations[k].roots;
        RootSet& to = Roots(k + 1);
        from.ForEach([&](GCRootKey key, KKObjectBase* o) { to.Insert(key, o); });
        from.Clear();
    }
    c.regionStart = c.regionEnd = 0;
    c.compactInPlace = true;
    int32_t lo = INT32_MAX, hi = -1;
    for (int g = 0; g <= n; ++g) {
        lo = std::min(lo, c.generations[g].lowSlot);
        hi = std::max(hi, c.generations[g].highSlot);
        if (g < n - 1 && c.generations[g].highSlot >= 0) c.compactInPlace = false;
        c.keptLowSlot[g] = c.generations[g].lowSlot;
        c.keptHighSlot[g] = c.generations[g].highSlot;
        c.generations[g].lowSlot = INT32_MAX;   // the compaction enters them again
        c.generations[g].highSlot = -1;
    }
    if (hi < 0) return;
    c.regionStart = lo;
    c.regionEnd = std::min(hi + 1, c.registry.capacity);
    c.compactWrite = lo;
}

// Runs the collection's walks after marking until they are done or the deadline passes.
void FinishCollection(int n, int64_t stepStart, int64_t deadline)
{
    Collector& c = C();
    if (c.phase == Collector::Phase::Finalising) {
        if (!FinaliseStep(n, deadline)) return AccountStep(n, stepStart);
        if (c.finaliserRan) {   // a collection that runs any finaliser sweeps nothing
            SetInProgress(c, false);
            c.phase = Collector::Phase::Marking;
            EmptyRange();
            c.lastStepTime = Timing_Time() - stepStart;
            std::exception_ptr error = c.finaliserError;
            c.finaliserError = nullptr;
            if (error) std::rethrow_exception(error);
            return;
        }
        BeginSweep(n);
    }
    if (c.phase == Collector::Phase::Sweeping) {
        if (!SweepStep(n, deadline)) return AccountStep(n, stepStart);
        c.generations[n].collected = c.sweptCount;
        if (c.sweepViaThread) GC_PublishDeadList();
        else g_GCThreadBusyTime.store(0, std::memory_order_relaxed);
        c.phase = Collector::Phase::Compacting;
        c.walkCursor = c.regionStart;
    }
    if (!CompactStep(n, deadline)) return AccountStep(n, stepStart);

    const int64_t stepTime = Timing_Time() - stepStart;
    UpdateStatistics(n, stepTime);
    c.phase = Collector::Phase::Marking;
    c.regionStart = c.regionEnd = 0;
    c.lastStepTime = stepTime;
    c.collectionTime = c.runningCollectionTime + stepTime;
    ChooseNextGeneration(n);
}

} // namespace

void GC_Collect(int generation)
{
    Collector& c = C();
    c.completed = false;
    if (!g_GCOn) return;
    if (!c.autoCollect && !c.forceRequest) return;
    const int64_t stepStart = Timing_Time();
    StepClock_Start(stepStart, c.budget);

    // 2. Forced steps abandon a collection still marking; one past its marking is finished first.
    const bool forced = c.forceRequest || generation >= 0;
    if (forced && c.inProgress && c.phase != Collector::Phase::Marking) {
        const int requested = c.nextGeneration;   // gc_collect chose the generation
        FinishCollection(c.collecting, stepStart, INT64_MAX);
        c.nextGeneration = requested;
        c.completed = false;
    }
    if (forced) SetInProgress(c, false);
    c.forceRequest = false;
    if (!c.inProgress) {
        if (generation >= 0) c.nextGeneration = std::min(generation, kGCGenerations - 1);
        for (int g = 0; g < c.nextGeneration; ++g)
            if (c.generations[g].roots) ShrinkRoots(*c.generations[g].roots);
    }

    // 3. The bitmap follows the registry.
    const size_t words = (size_t(c.registry.capacity) + 31) / 32;
    if (!c.inProgress) c.bitmap.assign(words, 0u);
    else if (c.bitmap.size() < words) c.bitmap.resize(words, 0u);

    // 4. Start or continue.
    const int n = c.inProgress ? c.collecting : c.nextGeneration;
    const int64_t deadline = forced ? INT64_MAX : stepStart + c.budget;
    if (!c.inProgress) {
        if (n > 4) return;
        ++g_GCEpoch;
        g_GCCollectingGeneration = n;
        c.generations[n].traversalTime = 0;
        c.runningCollectionTime = 0;
        int32_t lo = INT32_MAX, hi = -1;
        for (int g = 0; g <= n; ++g) {
            lo = std::min(lo, c.generations[g].lowSlot);
            hi = std::max(hi, c.generations[g].highSlot);
        }
        ResetMarkStack();
        if (hi >= 0) {
            c.rangeStart = lo;
            c.rangeEnd = std::min(hi + 1, c.registry.capacity);
        } else {
            EmptyRange();
        }
        SetInProgress(c, true);
        c.phase = Collector::Phase::Marking;
        c.collecting = n;
        g_GCMarkedCount = 0;
        c.collectionMaxAge = 0;
        Roots(n).ForEach([&](GCRootKey k, KKObjectBase*) {
            KKObjectBase* o = k.object;
            if (o->m_generation == n) c.collectionMaxAge = std::max(c.collectionMaxAge, int32_t(g_GCEpoch) - o->m_birthEpoch);
            GC_QueueObject(o, true);
        });
    } else if (c.phase == Collector::Phase::Marking) {
        g_GCCollectingGeneration = n;
    }

    // 5. The step minimum follows the registry's growth.
    if (c.previousRegistryCount >= 0)
        c.stepMinimum = float(std::max(0, c.registry.count - c.previousRegistryCount)) * 3.0f * 0.02f +
                        (1.0f - 0.02f) * c.stepMinimum;
    c.previousRegistryCount = c.registry.count;

    if (c.phase == Collector::Phase::Marking) {
        RebuildExtraRoots();

        // 6. Marking.
        const int bitCount = c.registry.capacity;
        uint32_t* bitmap = c.bitmap.data();
        const int minimum = int(c.stepMinimum);
        int processed = 0;
        // The ring of children is never left holding entries, whatever leaves the loop.
        struct RingScope {
            RingScope() { g_childRingOn = true; }
            ~RingScope()
            {
                ChildRing_Drain();
                g_childRingOn = false;
            }
        };
        {
            RingScope ring;
            for (;;) {
                if (c.markStack.empty()) {
                    if (!g_childCount) break;
                    ChildRing_Drain();
                    continue;
                }
                // A pipeline of prefetches down the queue, each stage reading what the one
                // before brought in: the header and the inline member cells of the object 16
                // entries ahead; for an object whose members spilled, its member map 8 ahead, the
                // map's slots 4 ahead and the member value cells 2 ahead. The object marked now
                // then finds its own lines in cache and waits only for its children.
                KKObjectBase *ahead16, *ahead8, *ahead4, *ahead2;
                if (const MarkEntry* run = c.markStack.FrontRun(16)) {   // nearly always
                    ahead16 = run[16].object(), ahead8 = run[8].object(), ahead4 = run[4].object(), ahead2 = run[2].object();
                } else {
                    const size_t size = c.markStack.size();
                    const auto objectAhead = [&](size_t d) -> KKObjectBase* {
                        return d < size ? c.markStack[d].object() : nullptr;
                    };
                    ahead16 = objectAhead(16), ahead8 = objectAhead(8), ahead4 = objectAhead(4), ahead2 = objectAhead(2);
                }
                if (KKObjectBase* o = ahead16) {
                    __builtin_prefetch(o);
                    __builtin_prefetch(reinterpret_cast<const char*>(o) + 64);
                }
                if (KKObjectBase* o = ahead8)
                    if (o->m_spilled) __builtin_prefetch(o->m_varMap);
                if (KKObjectBase* o = ahead4)
                    if (o->m_spilled)
                        if (const KKVarMap* map = o->m_varMap) __builtin_prefetch(map->Slots());
                if (KKObjectBase* o = ahead2)
                    if (const KKVarMap* map = o->m_spilled ? o->m_varMap : nullptr) {
                        const KKVarMap::Slot* slots = map->Slots();
                        for (int32_t i = 0, m = std::min(map->Capacity(), 16); i < m; ++i)
                            if (slots[i].hash) __builtin_prefetch(slots[i].value);
                    }
                const MarkEntry e = c.markStack.front();
                c.markStack.pop_front();
                if (KKObjectBase* o = e.object()) {
                    if (e.force()) g_GCForceFull = true;
                    o->Mark(bitmap, bitCount);
                    g_GCForceFull = false;
                    o->m_flags &= ~KKOF_MARK_QUEUED;
                }
                ++processed;
                // Looks every 8 entries, and after each of a step's first 8: a step that begins
                // while the host runs the program slowly (every memory access costing tens of
                // microseconds, for some hundreds) ends after one entry rather than eight.
                if (!forced && processed >= minimum && (processed <= 8 || (processed & 7) == 0) && MarkTimeSpent(deadline)) break;
            }
        }
        if (!c.markStack.empty()) return AccountStep(n, stepStart);

        // 7. The thread must be done with the previous batch before this sweep hands over another.
        const bool threadAvailable = GC_ThreadRunning();
        if (c.useThread && threadAvailable) {
            const auto goOnNextStep = [&] {
                c.lastStepTime = Timing_Time() - stepStart;
                c.runningCollectionTime += c.lastStepTime;
            };
            if (!GC_ThreadIdle()) {
                if (forced) GC_WaitForThread();
                else if (!c.threadBehind) {   // it has until the next step
                    c.threadBehind = true;
                    return goOnNextStep();
                } else if (!GC_HelpThread(StepTimeSpent, deadline)) {
                    return goOnNextStep();
                }
            }
            c.threadBehind = false;
            // The drain of its results, as far as the step's time goes.
            if (!GC_ProcessDeferredListsWithin(forced ? nullptr : StepTimeSpent, deadline)) return goOnNextStep();
        }
        BeginFinishing(threadAvailable);
    }

    // 8-14. Finalisers, the sweep and its hand-over, promotion and compaction, statistics.
    FinishCollection(n, stepStart, deadline);
}

void GC_AddRootSource(GCRootSource source)
{
    for (int i = 0; i < g_rootSourceCount; ++i)
        if (g_rootSources[i] == source) return;
    if (g_rootSourceCount == kMaxRootSources) {
        g_ErrorConsole.Output("GC: no room for another root source\n");
        return;
    }
    g_rootSources[g_rootSourceCount++] = source;
}

void GC_ResetRootSources() { g_rootSourceCount = 0; }

namespace {

// The generation a safe point collects: the one the automatic collection takes next, unless the
// registry has doubled since the whole heap was last collected and the young collections do not
// keep it down (the last one freed less than half of what was made before it, or the registry has
// grown to four times); then the whole heap. A young collection frees little of what older objects
// let go in a long run: an old object's store into a young one remembers the young one as a root
// of its generation until the next promotion, so a loop that keeps replacing an old array's
// elements keeps every one it replaced. Left to the young collections alone, such a run grows
// without bound between the frame's steps; one whose garbage dies young stays with them.
int SafePointGeneration(const Collector& c)
{
    const int64_t whole = std::max<int64_t>(kAllocationBudgetFloor, c.liveAfterWhole);
    const bool doubled = c.registry.count >= 2 * whole;
    if (doubled && (c.youngFreesLittle || c.registry.count >= 4 * whole)) return std::max(c.nextGeneration, 3);
    return c.nextGeneration;
}

} // namespace

void GC_SafePoint(void (*queueRoots)())
{
    Collector& c = C();
    if (c.scriptRoots) return;   // not inside its own finalisers
    if (!g_GCOn || !c.autoCollect) {   // asks again after another budget's worth
        c.bornSinceCollection = 0;
        g_GCSafePointWanted = false;
        return;
    }
    c.scriptRoots = queueRoots;
    struct Clear {
        ~Clear() { C().scriptRoots = nullptr; }
    } clear;
    // A collection still marking is abandoned and run afresh (its marks never saw the script's
    // values); one past its marking is finished first by the forced step.
    GC_Collect(c.inProgress ? c.collecting : SafePointGeneration(c));
    if (!c.completed) {   // a finaliser ran: the next safe point sweeps
        c.bornSinceCollection = 0;
        g_GCSafePointWanted = false;
    }
}

int64_t GC_AllocationBudget() { return C().allocationBudget; }

void GC_CollectAll()
{
    if (Headless) return;
    GC_CollectForTeardown();
}

void GC_CollectForTeardown()
{
    if (!g_GCOn) return;
    Collector& c = C();
    const bool saved = c.autoCollect;
    c.autoCollect = true;
    GC_Collect(4);
    if (GC_ThreadRunning()) {
        GC_WaitForThread();
        GC_ProcessDeferredLists();
    }
    c.autoCollect = saved;
}

void GC_Term()
{
    if (GC_ThreadRunning()) {
        GC_WaitForThread();
        GC_ProcessDeferredLists();
    }
    Variable_Global_DropObject();
    ObjectContainer_Drop();
}

void GC_ResetGenerations()
{
    if (GC_ThreadRunning()) {
        GC_WaitForThread();
        GC_ProcessDeferredLists();
    }
    Collector& c = C();
    c.nextGeneration = 0;
    c.counter = 0;
    for (Generation& g : c.generations) {
        if (g.roots) g.roots->Clear();
        const int64_t kept = g.traversalTime;
        RootSet* roots = g.roots;
        g = Generation();
        g.roots = roots;
        g.traversalTime = kept;
    }
    c.extraRoots.clear();
}

void GC_Reset()
{
    Collector& c = C();
    const Collector start;   // a fresh collector's values
    c.autoCollect = start.autoCollect;
    c.forceRequest = start.forceRequest;
    c.budget = start.budget;
    c.useThreadRequested = start.useThreadRequested;
    c.loading = start.loading;
    // What paces the collections: the generations' figures (not their members or slot ranges),
    // the choice of the next generation and the step minimum that follows the registry's growth.
    for (Generation& g : c.generations) {
        Generation fresh;
        fresh.roots = g.roots;
        fresh.lowSlot = g.lowSlot;
        fresh.highSlot = g.highSlot;
        g = fresh;
    }
    c.nextGeneration = start.nextGeneration;
    c.lastCollected = start.lastCollected;
    c.counter = start.counter;
    c.collectionMaxAge = start.collectionMaxAge;
    c.stepMinimum = start.stepMinimum;
    c.previousRegistryCount = start.previousRegistryCount;
    c.lastStepTime = c.runningCollectionTime = c.collectionTime = 0;
    c.threadBehind = start.threadBehind;
    c.bornSinceCollection = start.bornSinceCollection;
    c.allocationBudget = start.allocationBudget;
    c.liveAfterWhole = start.liveAfterWhole;
    c.youngFreesLittle = start.youngFreesLittle;
    g_GCSafePointWanted = false;
    g_stepClock = StepClock();
}

// ---- Built-ins ----------------------------------------------------------------------------------

void F_GCEnable(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc > 0) GC_Enable(RValue_ToBool(&args[0]));
}

void F_GCIsEnabled(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    RValue_FreeIfRef(&result);
    result.kind = RVK_BOOL;
    result.flags = 0;
    result.real = GC_IsEnabled() ? 1.0 : 0.0;
}

void F_GCCollect(RValue&, CInstance*, CInstance*, int, RValue*) { GC_RequestCollect(); }

void F_GCTargetFrameTime(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc > 0) GC_SetTargetFrameTime(int64_t(RValue_ToReal(&args[0])));
}

void F_GCGetTargetFrameTime(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    Result_SetReal(result, double(GC_GetTargetFrameTime()));
}

void F_GCGetStats(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    const GCGenerationStats s = GC_GetGenerationStats(GC_LastCollectedGeneration());
    KKObjectBase* o = KKObjectBase_Alloc(0, RVK_UNSET, OBJECT_KIND_STRUCT, false);
    RValue_FreeIfRef(&result);
    result.kind = RVK_OBJECT;
    result.flags = 0;
    result.obj = o;
    Struct_InitPlainObject(&result);
    constexpr uint32_t kAttr = KKMF_ENUMERABLE | KKMF_CONFIGURABLE | KKMF_WRITABLE;
    o->AddReal("objects_touched", s.objectsTouched, kAttr);
    o->AddReal("objects_collected", s.objectsCollected, kAttr);
    o->AddReal("traversal_time", double(s.traversalTime), kAttr);
    o->AddReal("collection_time", double(GC_CollectionTime()), kAttr);
    o->AddReal("gc_frame", GC_CollectionCounter(), kAttr);
    o->AddReal("generation_collected", GC_LastCollectedGeneration(), kAttr);
    o->AddReal("num_generations", kGCGenerations, kAttr);
    RValue counts;
    counts.kind = RVK_ARRAY;
    counts.flags = 0;
    counts.arr = RefDynamicArrayOfRValue::Create();
    for (int g = 0; g < kGCGenerations; ++g) counts.arr->Append(RValue(GC_GenerationObjectCount(g)));
    o->AddValue("num_objects_in_generation", &counts, kAttr);
    RValue_FreeIfRef(&counts);
}
