// Minimal stand-in for the garbage collector, to be replaced by the collector: the object registry
// (so every object holds a registry slot), the new-object generation and epoch, and the write
// barrier and owner stack as calls that do nothing until collection exists.
#pragma once

#include <cstdint>

class KKObjectBase;

// ---- Barrier and owners -----------------------------------------------------------------------
KKObjectBase* GC_TopOwner();                                    // top of the owner stack, or null
void GC_WriteBarrier(KKObjectBase* owner, KKObjectBase* stored); // no-op while no collector runs
void GC_PushOwner(KKObjectBase* owner);
int GC_PopOwner(int n);                                         // new depth

// ---- Registration -----------------------------------------------------------------------------
struct GCObjectRegistry {
    static int Add(KKObjectBase* object);   // the new object's registry slot
    static void Free(int slot);             // clears the entry; the index becomes free again
    static KKObjectBase* Get(int slot);     // null for a free or out-of-range slot
    static int Count();                     // occupied entries
};

struct GCGeneration {
    static void AddSlot(int generation, int slot);   // widens the generation's slot range
};

bool GC_IsOn();                        // collector on (objects are registered in generations)
int GC_GetNewObjectGeneration();       // 4 while the data file loads, 0 afterwards
void GC_SetLoading(bool loading);      // set by the data-file loader around chunk loading
uint32_t GC_CurrentEpoch();            // the collection epoch (starts at 1)

// Registers a newly built object: registry slot, new-object generation, birth epoch.
void GC_RegisterObject(KKObjectBase* object);
