/*
 * Keeps two arrays of instance pointers that are emptied by resetting the count, so their memory
 * is used again; the instances themselves are not freed here.
 */
#include "Files/Run/Run_PendingLists.h"

#include "Platform/MemoryManager.h"

InstancePendingList Run_PendingLists[2];

void Run_PendingAdd(int list, CInstance* instance)
{
    InstancePendingList& l = Run_PendingLists[list];
    if (l.count == l.capacity) {
        const int32_t capacity = l.capacity ? l.capacity * 2 : 16;
        auto* grown = static_cast<CInstance**>(
            MemoryManager::Realloc(l.data, uint64_t(capacity) * sizeof(CInstance*), "Files\\Run\\Run_Main", 1));
        // If the allocation fails, the old array and count stay valid and the instance is not
        // added.
        if (!grown) return;
        l.data = grown;
        l.capacity = capacity;
    }
    l.data[l.count++] = instance;
}

void Run_PendingRemove(CInstance* instance)
{
    for (InstancePendingList& l : Run_PendingLists) {
        int32_t kept = 0;
        // Packs the kept pointers forwards in place, dropping repeated entries of the instance
        // too.
        for (int32_t i = 0; i < l.count; ++i)
            if (l.data[i] != instance) l.data[kept++] = l.data[i];
        l.count = kept;
    }
}

void Run_PendingClear()
{
    for (InstancePendingList& l : Run_PendingLists) l.count = 0;
}
