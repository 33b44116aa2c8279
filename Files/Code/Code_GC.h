// The garbage collector: generational, incremental mark and sweep over every KKObjectBase.
// The design essay is at the top of Code_GC.cpp; the collector's thread and the deferred
// freeing of dead objects are in Code_GCThread.
#pragma once

#include "Files/Code/Code_Object.h"

#include <cstdint>

struct RValue;

constexpr int kGCGenerations = 5;
constexpr int kGCNoMarking = 5;             // "generation being collected" when no marking runs

// ---- Hot state read by the objects' mark operations ------------------------------------------------
extern uint32_t g_GCEpoch;                  // collection epoch: marked in this collection == epoch
extern int32_t g_GCCollectingGeneration;   // 0-4 while marking, kGCNoMarking otherwise
extern bool g_GCForceFull;                  // the next Mark accepts any generation (forced root)
extern int32_t g_GCMarkedCount;             // objects marked in this collection

// ---- Settings ---------------------------------------------------------------------------------------
extern bool g_GCOn;                         // off: nothing is collected and barriers do nothing
bool GC_IsOn();
void GC_Enable(bool on);                    // automatic collection (gc_enable); -headless turns it off
bool GC_IsEnabled();
void GC_RequestCollect();                   // gc_collect: a complete collection of 0-3 next step
void GC_SetTargetFrameTime(int64_t micros); // the step budget, clamped to >= 0 (default 100)
int64_t GC_GetTargetFrameTime();
void GC_SetUseThreadRequested(bool on);     // "MultithreadGCOn" / "MultithreadGCOff"; applied at a sweep
bool GC_UsesThread();

// ---- Barrier and owners -----------------------------------------------------------------------------
// Called whenever a reference to `stored` is written into `owner`. With no collection in progress
// the barrier only keeps the remembered sets, and a store adds to them only when its owner is of an
// older generation than what it now refers to; every other store returns here without a call.
extern bool g_GCInProgress;                 // GC_InProgress, read by the inline test
void GC_WriteBarrierRecord(KKObjectBase* owner, KKObjectBase* stored);   // the rest of the barrier
inline void GC_WriteBarrier(KKObjectBase* owner, KKObjectBase* stored)
{
    if (!g_GCOn || !owner || !stored) return;
    if (!g_GCInProgress && owner->m_generation <= stored->m_generation) return;
    GC_WriteBarrierRecord(owner, stored);
}
KKObjectBase* GC_TopOwner();                // top of the owner stack, or null
// Entries on the owner stack, for the copy paths' inline test: while it is 0 the barrier of a copy
// has no owner and does nothing, so they skip the call.
extern int32_t g_GCOwnerDepth;
void GC_PushOwner(KKObjectBase* owner);
int GC_PopOwner(int n);                     // new depth, never below empty

// ---- Registration -----------------------------------------------------------------------------------
struct GCObjectRegistry {
    static int Add(KKObjectBase* object);   // the new object's registry slot
    static void Free(int slot);             // entry null, index free again
    static KKObjectBase* Get(int slot);     // null for a free or out-of-range slot
    static int Count();                     // occupied entries
    static int Capacity();
};

struct GCGeneration {
    static void AddSlot(int generation, int slot);              // widens the generation's slot range
    static void AddObject(int generation, KKObjectBase* object); // into the generation's root set
    static void RemoveObject(int generation, KKObjectBase* object);
    static bool HasRoot(int generation, KKObjectBase* object);
    static int RootCount(int generation);
    static void AddRoot(KKObjectBase* object, bool force);      // extra root of the collection
};
void GC_RemoveFromGenerations(KKObjectBase* object);   // root sets 0 up to its own generation
// Extra roots from the layers above, asked once per collection as marking starts: a source adds
// what it keeps alive with GCGeneration::AddRoot (Run registers the runtime's instances). Start-up
// registers them; a source registered twice is asked once. The reset drops every source.
using GCRootSource = void (*)();
void GC_AddRootSource(GCRootSource source);
void GC_ResetRootSources();

int GC_GetNewObjectGeneration();            // 4 while the data file loads, 0 afterwards
void GC_SetLoading(bool loading);           // set by the data-file loader around chunk loading
uint32_t GC_CurrentEpoch();
// Registers a newly built object: registry slot, new-object generation, birth epoch, slot range.
void GC_RegisterObject(KKObjectBase* object);

// ---- Marking ----------------------------------------------------------------------------------------
void GC_QueueObject(KKObjectBase* object, bool force);   // KKObjectBase::QueueForMark
void RValue_QueueForMark(const RValue* value);           // the object of an array, object or accessor value
// Queues the collectable objects the values hold, fetching them from memory together first.
void GC_QueueValues(RValue* const* values, int count);
void GC_ForgetQueued(KKObjectBase* object);              // drops a dying object's mark-stack entries

// ---- Collection -------------------------------------------------------------------------------------
// One step: -1 continues or starts the automatic collection; 0-4 a forced, complete collection of
// generations 0 to that number. Called by the frame loop once per frame with -1 (after drawing,
// when no room change is pending) and with 4 when the game restarts.
void GC_Collect(int generation);
// Collection inside a long script run. Every registered object counts against an allocation
// budget (the objects alive after the last completed collection, at least a floor); past it
// g_GCSafePointWanted is raised and the interpreter calls GC_SafePoint at its next safe point: a
// place where every value the running code holds lies in the interpreter's own records and no
// built-in is in progress below it (a built-in may hold values the collector cannot see). The
// collection is complete: the one in progress, or else the generation the automatic collection
// takes next; queueRoots queues the interpreter's values (RValue_QueueForMark, GC_QueueObject).
// Nothing happens while automatic collection is off.
extern bool g_GCSafePointWanted;
void GC_SafePoint(void (*queueRoots)());
// Storage an object takes beyond its own block (an array's elements) spends the same budget: one
// object's worth for each kStorageBytesPerObject bytes, so a few large arrays made in a loop are
// collected as many small objects would be.
constexpr uint64_t kStorageBytesPerObject = 256;
void GC_CountStorage(uint64_t bytes);
int64_t GC_AllocationBudget();              // objects that may register before the next safe point collects
void GC_CollectAll();                       // everything, waiting for the thread (restart, end, shutdown)
// The same collection whatever the -headless flag: what an ended game let go is freed at its
// teardown (shutdown, restart, unload) also in a run that collected nothing while it ran.
void GC_CollectForTeardown();
void GC_Term();
void GC_ResetGenerations();
// A game's end, after its last collection: the switches above, a pending gc_collect request, the
// loading mark and the figures that pace the collections (generation statistics, the next
// generation's choice, the step minimum) as at start, so the next game collects as a fresh one.
// The root sets and every object stay.
void GC_Reset();
bool GC_InProgress();                       // a collection has started and not finished
// Where the collection in progress is: its walks after marking run step by step too.
enum class GCPhase { Idle, Marking, Finalising, Sweeping, Compacting };
GCPhase GC_CollectionPhase();
// Found dead by the collection in progress and not yet swept: the walks after marking run step by
// step, and until the sweep reaches such an object only a weak reference still leads to it, which
// must not hand it out again (it would be swept while held).
bool GC_AwaitsSweep(const KKObjectBase* object);
void GC_SetNextGeneration(int generation);  // the generation the next automatic collection takes
bool GC_StepCompletedCollection();          // the last step completed a collection

// Statistics (gc_get_stats and the benchmarks).
struct GCGenerationStats {
    int32_t objectsTouched;
    int32_t objectsCollected;
    int64_t traversalTime;
    int32_t lastCollection;
    int32_t baseObjectsTouched;
    int32_t baseObjectsCollected;
    float collectedRatio;
};
GCGenerationStats GC_GetGenerationStats(int generation);
int GC_GenerationObjectCount(int generation);   // objects registered in the generation
int GC_LastCollectedGeneration();
int GC_NextGeneration();
int GC_CollectionCounter();
int64_t GC_LastStepTime();                  // microseconds the last step took
int64_t GC_CollectionTime();                // microseconds of the last completed collection

// Script built-ins (registered by the "Misc.." group's registrar).
class CInstance;
void F_GCEnable(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_GCIsEnabled(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_GCCollect(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_GCGetStats(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_GCTargetFrameTime(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_GCGetTargetFrameTime(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
