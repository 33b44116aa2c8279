// The collector: remembered sets, the incremental snapshot, finalisers, gc_enable, promotion, and
// the collector's thread with the main-thread drain. Each test builds its own small world the
// way the data-file loader does: a global object in the oldest generation holding the root
// container, then the objects under test in generation 0.
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_GCThread.h"
#include "Files/Code/Code_Method.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_String.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Run/Run_Context.h"
#include "Platform/MemoryManager.h"
#include "Platform/Timing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

KKObjectBase* NewStruct() { return KKObjectBase_Alloc(0, RVK_UNSET, OBJECT_KIND_STRUCT, false); }

int32_t Id(const char* name) { return Variable_FindOrAddSlot(nullptr, name); }

void Link(KKObjectBase* from, const char* name, KKObjectBase* to) { from->AddObject(name, to, 0); }
void Unlink(KKObjectBase* from, const char* name)
{
    RValue* m = from->GetVarSlot(Id(name));
    m->kind = RVK_UNDEFINED;
    m->obj = nullptr;
}

// Alive: still registered in the slot it holds.
bool Alive(KKObjectBase* o) { return o->m_registrySlot >= 0 && GCObjectRegistry::Get(o->m_registrySlot) == o; }

struct World {
    KKObjectBase* global;
    World()
    {
        MainLoopRunning = true;
        GC_SetLoading(true);
        global = NewStruct();
        g_pGlobal = global;
        GCGeneration::AddObject(4, global);
        Link(global, "ObjectContainer", ObjectContainer_Get());
        GC_SetLoading(false);
    }
};

// An array holding one inner array twice; the inner one holds `elements` numbers.
RefDynamicArrayOfRValue* NestedArrays(int elements, RefDynamicArrayOfRValue** inner)
{
    *inner = RefDynamicArrayOfRValue::Create();
    for (int k = 0; k < elements; ++k) (*inner)->Append(RValue(double(k + 1)));
    RefDynamicArrayOfRValue* outer = RefDynamicArrayOfRValue::Create();
    RValue held;
    held.kind = RVK_ARRAY;
    held.flags = 0;
    held.arr = *inner;
    outer->Append(held);
    outer->Append(held);
    return outer;
}

// A tree under the globals: 3000 children of one root (each with a leaf when asked), and as many
// unreachable structs made between them.
void WideTree(World& w, bool leaves, std::vector<KKObjectBase*>& kept, std::vector<KKObjectBase*>& dropped)
{
    KKObjectBase* root = NewStruct();
    Link(w.global, "tree", root);
    for (int i = 0; i < 3000; ++i) {
        KKObjectBase* child = NewStruct();
        Link(root, ("c" + std::to_string(i)).c_str(), child);
        kept.push_back(child);
        if (leaves) {
            KKObjectBase* leaf = NewStruct();
            Link(child, "leaf", leaf);
            kept.push_back(leaf);
        }
        dropped.push_back(NewStruct());
    }
}

// A clock that moves on by one microsecond at every reading: a zero budget ends a step at its
// first clock check.
struct TickingSource : VirtualTimingSource {
    int64_t NowMicros() override { return now++; }
};

TEST(GCCollect, ObjectReachableOnlyFromAnOlderObjectSurvives)
{
    World w;
    ASSERT_EQ(w.global->m_generation, 4);
    KKObjectBase* kept = NewStruct();
    KKObjectBase* keptChild = NewStruct();
    KKObjectBase* dropped = NewStruct();
    Link(w.global, "kept", kept);     // old -> young: the barrier remembers it
    Link(kept, "child", keptChild);
    EXPECT_TRUE(GCGeneration::HasRoot(0, kept));
    auto* weak = new CWeakRef();
    weak->SetTarget(dropped);
    dropped->AddWeakRef(weak);
    Link(w.global, "weak", weak);

    GC_Collect(0);
    EXPECT_TRUE(GC_StepCompletedCollection());
    EXPECT_TRUE(Alive(kept));
    EXPECT_TRUE(Alive(keptChild));
    EXPECT_TRUE(Alive(weak));
    EXPECT_FALSE(Alive(dropped));
    EXPECT_EQ(weak->m_target, nullptr);   // the weak reference lets go of the dead target
    EXPECT_EQ(GC_GetGenerationStats(0).objectsCollected, 1);

    // Dropping the old object's reference lets the young one go at the next collection of 0...
    // once the root set no longer holds it: the old object must stop referring to it.
    Unlink(w.global, "kept");
    GCGeneration::RemoveObject(0, kept);
    GC_Collect(0);
    EXPECT_FALSE(Alive(kept));
    EXPECT_FALSE(Alive(keptChild));
}

// A young object an older one referred to stays in root set 0 after the reference goes; when a
// collection of 1 finds it dead the sweep must take it out, also once its block was recycled into
// a new struct that entered the set again (a root set left holding a dead object marks freed
// memory).
TEST(GCCollect, ADeadObjectLeavesTheRootSetsItEntered)
{
    World w;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        KKObjectBase* young = NewStruct();
        Link(w.global, "young", young);
        ASSERT_TRUE(GCGeneration::HasRoot(0, young));
        Unlink(w.global, "young");
        GC_Collect(1);
        EXPECT_FALSE(Alive(young));
        EXPECT_FALSE(GCGeneration::HasRoot(0, young));
    }
}

// The layers above the core keep their objects alive through root sources, which the collector
// asks once per collection: what a source adds survives with what it reaches, a source registered
// twice is asked once, and what a source no longer adds goes at the next collection.
KKObjectBase* g_sourceHeld = nullptr;
int g_sourceAsked = 0;
void HoldingSource()
{
    ++g_sourceAsked;
    if (g_sourceHeld) GCGeneration::AddRoot(g_sourceHeld, true);
}

TEST(GCCollect, WhatARootSourceAddsSurvivesACollection)
{
    World w;
    g_sourceHeld = NewStruct();
    KKObjectBase* child = NewStruct();
    Link(g_sourceHeld, "child", child);
    KKObjectBase* dropped = NewStruct();
    GC_AddRootSource(HoldingSource);
    GC_AddRootSource(HoldingSource);
    g_sourceAsked = 0;

    GC_Collect(0);
    EXPECT_TRUE(GC_StepCompletedCollection());
    EXPECT_EQ(g_sourceAsked, 1);
    EXPECT_TRUE(Alive(g_sourceHeld));
    EXPECT_TRUE(Alive(child));
    EXPECT_FALSE(Alive(dropped));

    KKObjectBase* held = g_sourceHeld;
    g_sourceHeld = nullptr;
    GC_Collect(0);
    EXPECT_FALSE(Alive(held));
    EXPECT_FALSE(Alive(child));
}

// Members live in the object's inline cells first and spill to pool cells past them; marking
// reads the inline cells alone until a member spills, then the map: either way every member's
// object is kept, and a removed member's cell is free for the next member.
TEST(GCCollect, MembersInInlineAndSpilledCellsAreAllMarked)
{
    World w;
    for (int members : {KKObjectBase::kInlineCells, KKObjectBase::kInlineCells + 2}) {
        KKObjectBase* holder = NewStruct();
        Link(w.global, "holder", holder);
        std::vector<KKObjectBase*> children;
        for (int i = 0; i < members; ++i) {
            children.push_back(NewStruct());
            Link(holder, ("m" + std::to_string(i)).c_str(), children.back());
        }
        EXPECT_EQ(holder->m_spilled != 0, members > KKObjectBase::kInlineCells);
        EXPECT_TRUE(holder->IsInlineCell(holder->FindVar(Id("m0"))));
        GC_Collect(4);
        for (KKObjectBase* c : children) EXPECT_TRUE(Alive(c)) << members;

        // Removing an inline member frees its cell: the child goes, a new member takes the cell.
        RValue* first = holder->FindVar(Id("m0"));
        EXPECT_TRUE(holder->RemoveVar(Id("m0")));
        EXPECT_EQ(holder->FindVar(Id("m0")), nullptr);
        KKObjectBase* late = NewStruct();
        Link(holder, "late", late);
        EXPECT_EQ(holder->FindVar(Id("late")), first);
        GC_Collect(4);
        EXPECT_FALSE(Alive(children[0]));
        EXPECT_TRUE(Alive(late));
        for (size_t i = 1; i < children.size(); ++i) EXPECT_TRUE(Alive(children[i])) << members;
        Unlink(w.global, "holder");
    }
}

TEST(GCCollect, ObjectsMadeDuringAnIncrementalCycleAreNotSweptByIt)
{
    World w;
    TickingSource clock;
    Timing_SetSource(&clock);
    GC_SetTargetFrameTime(0);

    // A chain of 400 long enough to need several steps of 32 entries.
    std::vector<KKObjectBase*> chain;
    chain.push_back(NewStruct());
    Link(w.global, "head", chain[0]);
    for (int i = 1; i < 400; ++i) {
        chain.push_back(NewStruct());
        Link(chain[size_t(i) - 1], "next", chain.back());
    }
    KKObjectBase* garbage = NewStruct();
    KKObjectBase* tail = chain.back();

    GC_Collect(-1);
    ASSERT_TRUE(GC_InProgress());
    EXPECT_FALSE(GC_StepCompletedCollection());

    // Born now: unreferenced, yet never swept by this collection.
    KKObjectBase* born = NewStruct();
    KKObjectBase* bornHolder = NewStruct();
    // The unmarked tail moves from the chain to an object born during the cycle: the barrier
    // must queue it, or the sweep would take a reachable object.
    Unlink(chain[chain.size() - 2], "next");
    Link(bornHolder, "moved", tail);
    ObjectContainer_Add(bornHolder);

    int steps = 1;
    while (GC_InProgress() && steps < 1000) {
        GC_Collect(-1);
        ++steps;
    }
    EXPECT_GT(steps, 2);
    EXPECT_TRUE(Alive(born));
    EXPECT_TRUE(Alive(bornHolder));
    EXPECT_TRUE(Alive(tail));
    EXPECT_FALSE(Alive(garbage));
    for (KKObjectBase* o : chain) EXPECT_TRUE(Alive(o));

    // The next collection does take the unreferenced newcomer.
    while (!GC_StepCompletedCollection()) GC_Collect(-1);
    GC_Collect(0);
    EXPECT_FALSE(Alive(born));
    EXPECT_TRUE(Alive(tail));
    Timing_SetSource(nullptr);
}

// A wide tree: the mark queue holds thousands of entries at once, runs across its blocks, empties
// and fills again between steps; every reachable object survives and every dropped one goes.
TEST(GCCollect, AWideTreeMarkedInSmallStepsKeepsExactlyWhatIsReachable)
{
    World w;
    TickingSource clock;
    Timing_SetSource(&clock);
    GC_SetTargetFrameTime(0);
    std::vector<KKObjectBase*> kept, dropped;
    WideTree(w, true, kept, dropped);
    int steps = 0;
    do {
        GC_Collect(-1);
    } while (GC_InProgress() && ++steps < 100000);
    EXPECT_FALSE(GC_InProgress());
    for (KKObjectBase* o : kept) ASSERT_TRUE(Alive(o));
    for (KKObjectBase* o : dropped) ASSERT_FALSE(Alive(o));
    Timing_SetSource(nullptr);
}

// No step of an automatic collection takes longer than its budget: each ends while the next
// stretch of its work still fits, in marking, finalising, sweeping and compacting alike.
TEST(GCCollect, NoStepOfACollectionTakesLongerThanItsBudget)
{
    World w;
    GC_SetUseThreadRequested(false);
    std::vector<KKObjectBase*> kept, dropped;
    WideTree(w, false, kept, dropped);
    TickingSource clock;
    Timing_SetSource(&clock);
    GC_SetTargetFrameTime(100);
    GC_SetNextGeneration(2);   // a collection that promotes and compacts too
    int steps = 0;
    int64_t longest = 0;
    std::vector<GCPhase> phases;
    do {
        GC_Collect(-1);
        longest = std::max(longest, GC_LastStepTime());
        if (phases.empty() || phases.back() != GC_CollectionPhase()) phases.push_back(GC_CollectionPhase());
    } while (GC_InProgress() && ++steps < 100000);
    Timing_SetSource(nullptr);
    GC_SetTargetFrameTime(100);
    EXPECT_FALSE(GC_InProgress());
    EXPECT_GT(steps, 10);
    EXPECT_LE(longest, 100);
    EXPECT_GE(longest, 90);   // and a step uses its budget
    const std::vector<GCPhase> walked = {GCPhase::Marking, GCPhase::Finalising, GCPhase::Sweeping, GCPhase::Compacting,
                                         GCPhase::Idle};
    EXPECT_EQ(phases, walked);
    for (KKObjectBase* o : kept) ASSERT_TRUE(Alive(o));
    for (KKObjectBase* o : dropped) ASSERT_FALSE(Alive(o));
}

// A host that stalls the program at the same point of every step (a timer tick, say) costs one
// step its budget: the steps after it leave room for a stall as long, so they end in time.
TEST(GCCollect, StepsAfterAHostStallLeaveRoomForAnother)
{
    World w;
    GC_SetUseThreadRequested(false);
    std::vector<KKObjectBase*> kept, dropped;
    WideTree(w, true, kept, dropped);
    // One microsecond a reading, and 40 more at the 80th reading of every step.
    struct StallingSource : VirtualTimingSource {
        int readings = 0;
        int64_t NowMicros() override { return now += ++readings == 80 ? 41 : 1; }
    } clock;
    Timing_SetSource(&clock);
    GC_SetTargetFrameTime(100);
    GC_SetNextGeneration(2);
    std::vector<int64_t> times;
    do {
        clock.readings = 0;
        GC_Collect(-1);
        times.push_back(GC_LastStepTime());
    } while (GC_InProgress() && times.size() < 100000);
    Timing_SetSource(nullptr);
    EXPECT_FALSE(GC_InProgress());
    ASSERT_GT(times.size(), 10u);
    EXPECT_GT(times[0], 100);   // the first stall comes unforeseen
    for (size_t i = 1; i < times.size(); ++i) EXPECT_LE(times[i], 100) << "step " << i;
    for (KKObjectBase* o : kept) ASSERT_TRUE(Alive(o));
    for (KKObjectBase* o : dropped) ASSERT_FALSE(Alive(o));
}

// The mark queue's memory is made as objects register, so marking allocates none, however many
// objects it queues at once (touching fresh memory inside a step costs some hosts dearly).
TEST(GCCollect, MarkingAllocatesNoMemory)
{
    World w;
    // 100,000 objects two levels under one root: the queue holds most of them at once.
    KKObjectBase* root = NewStruct();
    Link(w.global, "wide", root);
    for (int i = 0; i < 200; ++i) {
        KKObjectBase* branch = NewStruct();
        Link(root, ("b" + std::to_string(i)).c_str(), branch);
        for (int k = 0; k < 500; ++k) Link(branch, ("w" + std::to_string(k)).c_str(), NewStruct());
    }
    TickingSource clock;
    Timing_SetSource(&clock);
    GC_SetTargetFrameTime(0);
    GC_Collect(-1);   // the collection's first step may make its root sets
    ASSERT_EQ(GC_CollectionPhase(), GCPhase::Marking);
    const uint64_t blocks = MemoryManager::GetHeapCounters().liveBlocks;
    int steps = 0;
    while (GC_CollectionPhase() == GCPhase::Marking && ++steps < 100000) GC_Collect(-1);
    EXPECT_GT(steps, 1000);
    EXPECT_EQ(MemoryManager::GetHeapCounters().liveBlocks, blocks);
    while (GC_InProgress() && ++steps < 200000) GC_Collect(-1);
    Timing_SetSource(nullptr);
    EXPECT_FALSE(GC_InProgress());
}

// Objects met while marking are queued by a side bit, their headers untouched: one destroyed
// while it waits must still leave the queue, and a collection abandoned halfway must leave
// nothing behind that the next one takes for already seen.
TEST(GCCollect, AnObjectDestroyedWhileItWaitsInTheMarkQueueLeavesIt)
{
    World w;
    TickingSource clock;
    Timing_SetSource(&clock);
    GC_SetTargetFrameTime(0);
    KKObjectBase* root = NewStruct();
    Link(w.global, "waiting", root);
    std::vector<CWeakRef*> refs;
    for (int i = 0; i < 64; ++i) {
        refs.push_back(new CWeakRef());
        Link(root, ("r" + std::to_string(i)).c_str(), refs.back());
    }
    KKObjectBase* kept = NewStruct();
    Link(root, "kept", kept);
    auto marked = [](const KKObjectBase* o) { return o->m_markEpoch == int32_t(GC_CurrentEpoch()); };
    GC_Collect(-1);
    while (GC_InProgress() && !marked(root)) GC_Collect(-1);
    ASSERT_TRUE(GC_InProgress());
    int destroyed = 0;
    for (int i = 0; i < 64; ++i) {
        if (marked(refs[size_t(i)])) continue;
        Unlink(root, ("r" + std::to_string(i)).c_str());
        KKObjectBase::Destroy(refs[size_t(i)], false);   // its block goes back to the heap
        ++destroyed;
    }
    ASSERT_GT(destroyed, 0);
    int steps = 0;
    while (GC_InProgress() && ++steps < 100000) GC_Collect(-1);
    EXPECT_FALSE(GC_InProgress());
    EXPECT_TRUE(Alive(root));
    EXPECT_TRUE(Alive(kept));
    Timing_SetSource(nullptr);
}

TEST(GCCollect, AForcedCollectionAbandoningAnIncrementalOneMarksAfresh)
{
    World w;
    TickingSource clock;
    Timing_SetSource(&clock);
    GC_SetTargetFrameTime(0);
    std::vector<KKObjectBase*> chain{NewStruct()};
    Link(w.global, "chain", chain[0]);
    for (int i = 1; i < 400; ++i) {
        chain.push_back(NewStruct());
        Link(chain[size_t(i) - 1], "next", chain.back());
    }
    std::vector<KKObjectBase*> garbage;
    for (int i = 0; i < 50; ++i) garbage.push_back(NewStruct());
    for (int i = 0; i < 5; ++i) GC_Collect(-1);
    ASSERT_EQ(GC_CollectionPhase(), GCPhase::Marking);
    GC_Collect(0);   // abandons the marking above and runs a complete collection
    EXPECT_TRUE(GC_StepCompletedCollection());
    for (KKObjectBase* o : chain) ASSERT_TRUE(Alive(o));
    for (KKObjectBase* o : garbage) EXPECT_FALSE(Alive(o));
    Timing_SetSource(nullptr);
}

int g_disposed = 0;
void CountDispose(RValue&, KKObjectBase*, KKObjectBase*, int, RValue*) { ++g_disposed; }

TEST(GCCollect, DisposeRunsFirstAndTheObjectIsSweptByALaterCollection)
{
    World w;
    KKObjectBase* finalised = NewStruct();
    finalised->AddObject("@@Dispose@@", new CScriptRef(CountDispose), 0);
    KKObjectBase* plain = NewStruct();
    g_disposed = 0;

    GC_Collect(0);
    EXPECT_EQ(g_disposed, 1);
    EXPECT_TRUE(Alive(finalised));   // a collection that ran a finaliser sweeps nothing
    EXPECT_TRUE(Alive(plain));

    GC_Collect(0);
    EXPECT_EQ(g_disposed, 1);        // once only
    EXPECT_FALSE(Alive(finalised));
    EXPECT_FALSE(Alive(plain));

    // Not while the main loop is off.
    MainLoopRunning = false;
    KKObjectBase* quiet = NewStruct();
    quiet->AddObject("@@Dispose@@", new CScriptRef(CountDispose), 0);
    GC_Collect(0);
    EXPECT_EQ(g_disposed, 1);
    EXPECT_FALSE(Alive(quiet));
}

TEST(GCCollect, DisabledCollectsNothingUntilAnExplicitCollect)
{
    World w;
    GC_Enable(false);
    KKObjectBase* garbage = NewStruct();
    for (int i = 0; i < 20; ++i) GC_Collect(-1);
    EXPECT_TRUE(Alive(garbage));
    EXPECT_FALSE(GC_IsEnabled());

    RValue result, none;
    F_GCCollect(result, nullptr, nullptr, 0, &none);
    EXPECT_EQ(GC_NextGeneration(), 3);
    GC_Collect(-1);   // complete, generations 0-3, in one step
    EXPECT_TRUE(GC_StepCompletedCollection());
    EXPECT_EQ(GC_LastCollectedGeneration(), 3);
    EXPECT_FALSE(Alive(garbage));
    GC_Collect(-1);   // and then nothing again
    EXPECT_FALSE(GC_StepCompletedCollection());
    GC_Enable(true);
}

TEST(GCCollect, CollectionsOfTwoPromoteButZeroAndOneDoNot)
{
    World w;
    std::vector<KKObjectBase*> kept;
    for (int i = 0; i < 50; ++i) {
        KKObjectBase* dead = NewStruct();
        (void)dead;
        kept.push_back(NewStruct());
        ObjectContainer_Add(kept.back());
    }
    GC_Collect(0);
    GC_Collect(1);
    for (KKObjectBase* o : kept) EXPECT_EQ(o->m_generation, 0);
    GC_Collect(2);
    for (KKObjectBase* o : kept) {
        EXPECT_EQ(o->m_generation, 1);
        EXPECT_TRUE(Alive(o));
    }
    EXPECT_EQ(GC_GenerationObjectCount(1), 50);   // the root container was born in the oldest
    // Compaction packed the survivors: no hole below the highest occupied slot of the range.
    int highest = -1;
    for (KKObjectBase* o : kept) highest = std::max(highest, o->m_registrySlot);
    for (int s = 0; s <= highest; ++s) EXPECT_NE(GCObjectRegistry::Get(s), nullptr) << s;
}

// A collection with nothing to promote and no free slot in its region leaves every object where it
// is and walks only the registry: the slot ranges must still be those of the objects, so that a
// young collection after it finds the newborn, and a later death still packs the region.
TEST(GCCollect, ACollectionWithNothingToMoveKeepsTheSlotRangesOfItsObjects)
{
    World w;
    std::vector<KKObjectBase*> kept;
    for (int i = 0; i < 50; ++i) {
        kept.push_back(NewStruct());
        ObjectContainer_Add(kept.back());
    }
    GC_Collect(2);   // promotes to 1 and packs: generation 0 is empty after it
    std::vector<int> slots;
    for (KKObjectBase* o : kept) slots.push_back(o->m_registrySlot);
    GC_Collect(2);
    for (size_t i = 0; i < kept.size(); ++i) {
        ASSERT_TRUE(Alive(kept[i]));
        EXPECT_EQ(kept[i]->m_generation, 1);
        EXPECT_EQ(kept[i]->m_registrySlot, slots[i]);
    }
    KKObjectBase* young = NewStruct();
    Link(kept[3], "young", young);
    KKObjectBase* dead = NewStruct();
    GC_Collect(0);
    EXPECT_TRUE(Alive(young));
    EXPECT_FALSE(Alive(dead));
    ObjectContainer_Remove(kept[10]);
    GC_Collect(2);
    EXPECT_FALSE(Alive(kept[10]));
    int highest = -1;
    for (size_t i = 0; i < kept.size(); ++i) {
        if (i == 10) continue;
        ASSERT_TRUE(Alive(kept[i]));
        highest = std::max(highest, kept[i]->m_registrySlot);
    }
    ASSERT_TRUE(Alive(young));
    for (int s = 0; s <= highest; ++s) EXPECT_NE(GCObjectRegistry::Get(s), nullptr) << s;
}

// A game's churn: every frame makes a holder of fresh objects that lives for six frames, and the
// collector gets one step a frame: three short ones, then one with time to finish, so each
// collection spans four frames and objects are born while it runs, in slots outside the range it
// works on. One young object lives throughout. The slots of the dead must come back into use: the
// objects alive stay in a stretch of the registry about their number wide, and the registry does
// not grow, however many objects are made.
TEST(GCCollect, ChurnOverManyIncrementalCollectionsKeepsTheRegistryBounded)
{
    World w;
    KKObjectBase* lasting = NewStruct();
    Link(w.global, "lasting", lasting);
    KKObjectBase* recent = NewStruct();   // the holders of the last six frames
    Link(w.global, "recent", recent);
    struct FrameClock : VirtualTimingSource {
        bool ticking = true;   // a reading a microsecond; else the time stands still
        int64_t NowMicros() override { return ticking ? now++ : now; }
    } clock;
    Timing_SetSource(&clock);
    int collections = 0, mostAlive = 0, widest = 0, frame = 0;
    const auto frames = [&](int count) {
        for (int f = 0; f < count; ++f, ++frame) {
            KKObjectBase* holder = NewStruct();
            for (int k = 0; k < 20; ++k) Link(holder, ("churn" + std::to_string(k)).c_str(), NewStruct());
            Link(recent, ("frame" + std::to_string(frame % 6)).c_str(), holder);
            const bool finishing = frame % 4 == 3;
            clock.ticking = !finishing;
            GC_SetTargetFrameTime(finishing ? 1000 : 0);
            GC_Collect(-1);
            collections += GC_StepCompletedCollection() ? 1 : 0;
            mostAlive = std::max(mostAlive, GCObjectRegistry::Count());
            widest = std::max(widest, std::abs(holder->m_registrySlot - lasting->m_registrySlot));
        }
    };
    frames(400);
    const int warmCapacity = GCObjectRegistry::Capacity();
    frames(4000);
    Timing_SetSource(nullptr);
    GC_SetTargetFrameTime(100);
    EXPECT_GE(collections, 1000);
    EXPECT_LE(widest, 2 * mostAlive);
    EXPECT_EQ(GCObjectRegistry::Capacity(), warmCapacity) << "at most " << mostAlive << " objects alive";
    EXPECT_TRUE(Alive(lasting));
}

// After marking, the sweep and the promotion run step by step while scripts go on. An object
// born during the sweep stays in generation 0 while the promotion moves its holder to generation 1: the barrier
// must file the reference under the holder's generation to come, or a collection of 0 would take
// the newborn. A forced collection in the middle finishes the incremental one first.
TEST(GCCollect, ReferencesStoredWhileAPromotionIsUnderWayAreRemembered)
{
    World w;
    std::vector<KKObjectBase*> kept;
    for (int i = 0; i < 1500; ++i) {   // several steps' worth of slots
        NewStruct();                    // garbage
        kept.push_back(NewStruct());
        ObjectContainer_Add(kept.back());
    }
    KKObjectBase* holder = kept.back();   // the highest slot: the promotion reaches it last

    TickingSource clock;
    Timing_SetSource(&clock);
    GC_SetTargetFrameTime(0);
    GC_SetNextGeneration(2);
    GC_Collect(-1);
    int steps = 0;
    while (GC_CollectionPhase() != GCPhase::Sweeping && steps++ < 100000) GC_Collect(-1);
    ASSERT_EQ(GC_CollectionPhase(), GCPhase::Sweeping);   // a walk at a time

    KKObjectBase* newborn = NewStruct();
    Link(holder, "newborn", newborn);
    int finishing = 0;
    while (GC_InProgress() && finishing++ < 100000) GC_Collect(-1);
    EXPECT_GT(finishing, 2);
    Timing_SetSource(nullptr);

    EXPECT_EQ(holder->m_generation, 1);
    EXPECT_EQ(newborn->m_generation, 0);
    for (KKObjectBase* o : kept) ASSERT_TRUE(Alive(o));
    EXPECT_EQ(GC_GetGenerationStats(2).objectsCollected, 1500);
    GC_Collect(0);
    EXPECT_TRUE(Alive(newborn));

    // A forced collection while another is sweeping completes that one, then runs its own.
    Timing_SetSource(&clock);
    for (int i = 0; i < 600; ++i) NewStruct();
    KKObjectBase* late = NewStruct();
    GC_SetNextGeneration(0);
    GC_Collect(-1);
    while (GC_CollectionPhase() == GCPhase::Marking) GC_Collect(-1);
    ASSERT_NE(GC_CollectionPhase(), GCPhase::Idle);
    GC_Collect(0);
    EXPECT_FALSE(GC_InProgress());
    EXPECT_FALSE(Alive(late));
    EXPECT_TRUE(Alive(newborn));
    Timing_SetSource(nullptr);
}

// One automatic collection of generation 0 with a zero budget on the ticking clock, so every
// step ends at its first look at the clock; `afterEachStep` runs between the steps, where scripts
// would.
template <class F>
void CollectGenerationZeroStepByStep(F&& afterEachStep)
{
    TickingSource clock;
    Timing_SetSource(&clock);
    GC_SetTargetFrameTime(0);
    GC_SetNextGeneration(0);
    int steps = 0;
    do {
        GC_Collect(-1);
        afterEachStep();
    } while (GC_InProgress() && ++steps < 100000);
    Timing_SetSource(nullptr);
    EXPECT_FALSE(GC_InProgress());
}

// The walks after marking take a bounded share of work per step: a sweep of thousands of dead
// objects and of dead arrays nested in one another runs over many steps, the arrays' release too,
// and frees exactly the dead (the sanitizer build sees any array released after it was freed).
TEST(GCCollect, ASweepOfManyDeadObjectsAndArraysRunsOverManySteps)
{
    World w;
    GC_SetUseThreadRequested(false);
    KKObjectBase* kept = NewStruct();
    Link(w.global, "kept", kept);
    std::vector<int> deadSlots;
    for (int i = 0; i < 3000; ++i) {
        KKObjectBase* s = NewStruct();
        deadSlots.push_back(s->m_registrySlot);
        RefDynamicArrayOfRValue* inner = nullptr;
        RefDynamicArrayOfRValue* outer = NestedArrays(8, &inner);
        inner->DecRef();   // only the outer array holds the inner one
        outer->DecRef();
        deadSlots.push_back(inner->m_registrySlot);
        deadSlots.push_back(outer->m_registrySlot);
    }
    int sweeping = 0;
    CollectGenerationZeroStepByStep([&] {
        if (GC_CollectionPhase() == GCPhase::Sweeping) ++sweeping;
    });
    EXPECT_GT(sweeping, 20);
    EXPECT_TRUE(Alive(kept));
    EXPECT_EQ(GC_GetGenerationStats(0).objectsCollected, 9000);
    for (int slot : deadSlots) ASSERT_EQ(GCObjectRegistry::Get(slot), nullptr);
}

// Between the steps of those walks scripts run: a weak reference to an object found dead but not
// yet swept must not hand it out (it would be swept while a script held it), nor call it alive.
TEST(GCCollect, AWeakReferenceToAnObjectAwaitingTheSweepReadsAsDead)
{
    World w;
    GC_SetUseThreadRequested(false);
    for (int i = 0; i < 5000; ++i) NewStruct();   // swept before the target: the sweep takes steps
    KKObjectBase* target = NewStruct();
    KKObjectBase* live = NewStruct();
    Link(w.global, "live", live);
    auto* weak = new CWeakRef();
    weak->SetTarget(target);
    target->AddWeakRef(weak);
    Link(w.global, "weak", weak);
    auto* liveWeak = new CWeakRef();
    liveWeak->SetTarget(live);
    live->AddWeakRef(liveWeak);
    Link(w.global, "liveWeak", liveWeak);
    const int32_t ref = Variable_FindOrAddSlot(nullptr, "ref");

    int checked = 0;
    CollectGenerationZeroStepByStep([&] {
        const GCPhase phase = GC_CollectionPhase();
        if ((phase == GCPhase::Finalising || phase == GCPhase::Sweeping) && weak->m_target) {
            EXPECT_EQ(weak->LiveTarget(), nullptr);
            EXPECT_EQ(weak->GetVar(ref)->kind, RVK_UNDEFINED);
            EXPECT_EQ(liveWeak->LiveTarget(), live);
            ++checked;
        }
    });
    EXPECT_GT(checked, 0);
    EXPECT_FALSE(Alive(target));
    EXPECT_EQ(weak->m_target, nullptr);
    EXPECT_TRUE(Alive(live));
    ASSERT_EQ(liveWeak->GetVar(ref)->kind, RVK_OBJECT);
    EXPECT_EQ(liveWeak->GetVar(ref)->obj, live);
}

TEST(GCCollect, StatsReportTheLastCollection)
{
    World w;
    for (int i = 0; i < 5; ++i) NewStruct();
    GC_Collect(0);
    RValue stats, none;
    F_GCGetStats(stats, nullptr, nullptr, 0, &none);
    ASSERT_EQ(stats.kind, RVK_OBJECT);
    EXPECT_EQ(stats.obj->FindVarSlotByName("objects_collected")->real, 5.0);
    EXPECT_EQ(stats.obj->FindVarSlotByName("num_generations")->real, 5.0);
    EXPECT_EQ(RValue_ArrayLength(stats.obj->FindVarSlotByName("num_objects_in_generation")), 5);
    RValue budget = RValue(-7);
    F_GCTargetFrameTime(stats, nullptr, nullptr, 1, &budget);
    EXPECT_EQ(GC_GetTargetFrameTime(), 0);
}

// ---- The collector's thread ----------------------------------------------------------------------

TEST(GCThread, StringsAndArraysOfDeadObjectsAreReleasedOnTheMainThreadAtTheDrain)
{
    World w;
    GC_StartThread();
    ASSERT_TRUE(GC_ThreadRunning());

    KKObjectBase* dead = NewStruct();
    CountedString* text = CountedString_Create("held");
    CountedString_AddRef(text);   // the test's own reference
    RValue s;
    s.kind = RVK_STRING;
    s.flags = 0;
    s.str = text;
    dead->AddValue("text", &s, 0);
    RValue_FreeIfRef(&s);
    ASSERT_EQ(text->m_count, 2);

    RefDynamicArrayOfRValue* array = RefDynamicArrayOfRValue::Create();   // count 1: the test's
    CountedString* element = CountedString_Create("element");
    CountedString_AddRef(element);
    RValue e;
    e.kind = RVK_STRING;
    e.flags = 0;
    e.str = element;
    array->Append(e);
    RValue_FreeIfRef(&e);
    RValue a;
    a.kind = RVK_ARRAY;
    a.flags = 0;
    a.arr = array;
    dead->AddValue("list", &a, 0);
    ASSERT_EQ(array->m_refCount, 2);
    RValue_FreeIfRef(&a);   // only the dead struct holds the array now

    GC_Collect(0);   // sweeps the struct and its array; the thread frees the batch
    GC_WaitForThread();
    EXPECT_EQ(GC_DeadListCount(), 2);
    EXPECT_EQ(text->m_count, 2);      // nothing released off the main thread
    EXPECT_EQ(element->m_count, 2);
    GC_ProcessDeferredLists();
    EXPECT_EQ(text->m_count, 1);
    EXPECT_EQ(element->m_count, 1);
    EXPECT_EQ(GC_DeadListCount(), 0);
    // The dead struct is back at the head of the plain-struct free list.
    EXPECT_EQ(NewStruct(), dead);

    GC_Collect(0);   // the next batch deletes the emptied array (ASan checks)
    GC_WaitForThread();
    GC_ProcessDeferredLists();
    GC_StopThread();
    text->Release();
    element->Release();
}

// Arrays that die together, the older inside the newer: sweeping the older first must not leave
// the newer releasing freed storage (the sanitizer build sees it).
TEST(GCThread, NestedDeadArraysAreSweptOnTheMainThreadSafely)
{
    World w;
    GC_SetUseThreadRequested(false);
    for (int round = 0; round < 3; ++round) {
        RefDynamicArrayOfRValue* inner = nullptr;
        RefDynamicArrayOfRValue* outer = NestedArrays(1, &inner);
        const int innerSlot = inner->m_registrySlot, outerSlot = outer->m_registrySlot;
        GC_Collect(0);
        // Gone from the registry (the objects themselves are freed: not read again).
        EXPECT_NE(GCObjectRegistry::Get(innerSlot), inner);
        EXPECT_NE(GCObjectRegistry::Get(outerSlot), outer);
    }
}

// The drain of a large batch goes step by step within the budget: the strings of thousands of
// dead structs are released over several steps, and the structs join the free list only once
// every record of theirs is released.
TEST(GCThread, TheDrainOfALargeBatchRunsOverSeveralSteps)
{
    World w;
    GC_StartThread();
    ASSERT_TRUE(GC_ThreadRunning());
    CountedString* text = CountedString_Create("held");   // the test's reference
    std::vector<KKObjectBase*> dead;
    for (int i = 0; i < 2000; ++i) {
        KKObjectBase* s = NewStruct();
        for (const char* name : {"a", "b", "c", "d"}) {   // the fourth spills to a pool cell
            RValue v;
            v.kind = RVK_STRING;
            v.flags = 0;
            v.str = text;
            CountedString_AddRef(text);
            s->AddValue(name, &v, 0);
            RValue_FreeIfRef(&v);
        }
        dead.push_back(s);
    }
    ASSERT_EQ(text->m_count, 1 + 4 * 2000);
    GC_Collect(0);   // sweeps them; the thread frees the batch
    GC_WaitForThread();
    ASSERT_EQ(GC_DeadListCount(), 2000);
    const int freeBefore = ObjectFreeList_Count(OBJECT_KIND_STRUCT);

    int partial = 0;
    CollectGenerationZeroStepByStep([&] {
        if (GC_DeadListCount() > 0 && text->m_count > 1 && text->m_count < 1 + 4 * 2000) {
            ++partial;
            EXPECT_EQ(ObjectFreeList_Count(OBJECT_KIND_STRUCT), freeBefore);
        }
    });
    EXPECT_GT(partial, 3);
    EXPECT_EQ(text->m_count, 1);
    EXPECT_GE(ObjectFreeList_Count(OBJECT_KIND_STRUCT), freeBefore + 2000);
    GC_WaitForThread();
    GC_ProcessDeferredLists();
    GC_StopThread();
    text->Release();
}

TEST(GCThread, MultithreadOffDestroysOnTheMainThreadAtTheNextSweep)
{
    World w;
    GC_StartThread();
    GC_SetUseThreadRequested(false);
    KKObjectBase* dead = NewStruct();
    const int before = ObjectFreeList_Count(OBJECT_KIND_STRUCT);
    GC_Collect(0);
    EXPECT_FALSE(GC_UsesThread());
    EXPECT_EQ(GC_DeadListCount(), 0);
    EXPECT_EQ(ObjectFreeList_Count(OBJECT_KIND_STRUCT), before + 1);
    EXPECT_FALSE(Alive(dead));
    GC_StopThread();
}

TEST(GCThread, ManyBatchesWhileScriptsKeepAllocating)
{
    World w;
    GC_StartThread();
    std::vector<CountedString*> texts;
    for (int round = 0; round < 30; ++round) {
        for (int i = 0; i < 50; ++i) {
            KKObjectBase* o = NewStruct();
            o->AddString("s", "text", 0);
            RValue x;
            x.kind = RVK_ARRAY;
            x.flags = 0;
            x.arr = RefDynamicArrayOfRValue::Create();
            RValue n = RValue(i);
            x.arr->Append(n);
            o->AddValue("a", &x, 0);
            RValue_FreeIfRef(&x);
            if (i % 5 == 0) ObjectContainer_Add(o);
        }
        GC_Collect(-1);   // non-forced: returns while the thread is busy
    }
    GC_CollectAll();
    EXPECT_TRUE(GC_ThreadIdle());
    EXPECT_EQ(GC_DeadListCount(), 0);
    GC_StopThread();
}

// Dead structs holding the string, every tenth also an array.
void MakeGarbage(int count, CountedString* text)
{
    for (int k = 0; k < count; ++k) {
        KKObjectBase* o = NewStruct();
        RValue v;
        v.kind = RVK_STRING;
        v.flags = 0;
        v.str = text;
        CountedString_AddRef(text);
        o->AddValue("s", &v, 0);
        RValue_FreeIfRef(&v);
        if (k % 10 == 0) {
            RValue a;
            a.kind = RVK_ARRAY;
            a.flags = 0;
            a.arr = RefDynamicArrayOfRValue::Create();
            o->AddValue("a", &a, 0);
            RValue_FreeIfRef(&a);
        }
    }
}

// A thread the host runs late (held back here, so it claims no batch) holds up no collection: the
// step after the one that found it behind frees its batch on the main thread, so the objects
// registered stay within a few frames' garbage of those alive however many frames go by. That
// help goes in pieces, resumed call after call, when the step's time is spent at every look.
// Every batch is freed and drained at the end, the last by the thread once it runs again.
TEST(GCThread, AThreadHeldBackLeavesTheGarbageOfAFewFramesAtMost)
{
    World w;
    GC_StartThread();
    ASSERT_TRUE(GC_ThreadRunning());
    GC_HoldThread(true);
    KKObjectBase* kept = NewStruct();
    Link(w.global, "kept", kept);
    CountedString* text = CountedString_Create("held");   // the test's reference
    constexpr int kPerFrame = 100;
    GC_SetTargetFrameTime(int64_t(1) << 40);   // every step has the time to do what it may
    const int base = GCObjectRegistry::Count();
    int most = 0, collections = 0;
    for (int frame = 0; frame < 300; ++frame) {
        MakeGarbage(kPerFrame, text);
        GC_Collect(-1);
        collections += GC_StepCompletedCollection() ? 1 : 0;
        most = std::max(most, GCObjectRegistry::Count());
    }
    EXPECT_GE(collections, 100);
    EXPECT_LE(most - base, 6 * kPerFrame);
    EXPECT_TRUE(Alive(kept));
    GC_SetTargetFrameTime(100);

    GC_WaitForThread();   // held: the main thread frees the last batch itself
    GC_ProcessDeferredLists();
    MakeGarbage(2000, text);
    GC_Collect(0);   // hands them over; the thread, held, leaves them
    ASSERT_GE(GC_DeadListCount(), 2000 + 200);
    int calls = 1;
    for (; !GC_HelpThread([](int64_t) { return true; }, 0); ++calls) ASSERT_LT(calls, 100000);
    EXPECT_GT(calls, 10);
    EXPECT_TRUE(GC_ThreadIdle());
    EXPECT_GT(text->m_count, 1);   // the strings wait for the drain
    GC_HoldThread(false);
    GC_CollectAll();
    EXPECT_TRUE(GC_ThreadIdle());
    EXPECT_EQ(GC_DeadListCount(), 0);
    EXPECT_EQ(text->m_count, 1);
    GC_StopThread();
    text->Release();
}

TEST(GCThread, PacingWakesOncePerFramePeriodAndNeverLaterThanFortyMilliseconds)
{
    GCThreadPacer p;
    EXPECT_EQ(p.BeginPass(1000, false, 60.0), -1);   // first pass: no deadline
    // Idle at 60 frames per second: one period ahead.
    const int64_t d = p.BeginPass(20000, false, 60.0);
    EXPECT_EQ(d, 20000 + 16666);
    EXPECT_EQ(p.SleepAfter(d, 20100), 0);            // the first sleep is 0
    // A low frame rate is capped at 40 ms; a rate below 2 counts as 1.
    EXPECT_EQ(p.BeginPass(100000, false, 10.0), 140000);
    EXPECT_EQ(p.BeginPass(200000, false, 0.5), 240000);
    // Pending work: the interval since the previous pass start, if shorter.
    EXPECT_EQ(p.BeginPass(205000, true, 60.0), 210000);
    // The sleep follows 2% of the room, drops at once to 70% of it, and never goes below 0.
    const int64_t s1 = p.SleepAfter(210000 + 10000, 210000);
    EXPECT_EQ(s1, 200);
    EXPECT_EQ(p.SleepAfter(210000 + 100, 210000), 70);
    EXPECT_EQ(p.SleepAfter(210000, 210500), 0);
}

} // namespace
