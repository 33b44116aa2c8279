/*
 * Builds two indexes over the object table and serves them to event dispatch. ObjectLists refills
 * the per-event lists through ObjectLists_BuildType, and ObjectLists_ForEvent hands out a view of
 * one list. CreateColPairs walks the collision events separately, marking the objects involved and
 * filling the pair set. Both results are process-wide snapshots, so a change to the objects shows
 * up only after another build.
 */
#include "Files/Object/Object_EventLists.h"

#include "Files/Code/Code_Console.h"
#include "Files/Data/Data_File.h"
#include "Files/Object/Object_Class.h"
#include "Platform/Timing.h"

#include <vector>

namespace {
constexpr int kTypes = 16, kSubtypes = 256;

std::vector<int32_t> g_lists[kTypes][kSubtypes];
std::unordered_set<uint64_t> g_CollisionPairs;

// The table of the module comment: highest subtype of each type that has lists (-1: none).
constexpr int32_t kHighest[kTypes] = {0, 0, 12, 16, -1, 128, 128, 128, 77, 128, 128, -1, -1, 128, 0, -1};

// Ordering the two indices first gives both directions of a collision one key: (7, 3) and (3, 7)
// both become 7 << 32 | 3.
uint64_t PairKey(int32_t a, int32_t b)
{
    const uint32_t lo = uint32_t(a < b ? a : b), hi = uint32_t(a < b ? b : a);
    return uint64_t(hi) << 32 | lo;
}
} // namespace

void ObjectLists_BuildType(int32_t type, int32_t highest)
{
    if (type < 0 || type >= kTypes) return;
    for (auto& list : g_lists[type]) list.clear();
    const int32_t count = Object_Count();
    // A highest of -1 skips this loop, so the type ends with its lists empty. Scanning i upwards
    // is what keeps each list in ascending order.
    for (int32_t s = 0; s <= highest && s < kSubtypes; ++s)
        for (int32_t i = 0; i < count; ++i)
            if (CObject* o = Object_Find(i); o && o->GetEvent(type, s)) g_lists[type][s].push_back(i);
}

void ObjectLists()
{
    for (int32_t t = 0; t < kTypes; ++t) ObjectLists_BuildType(t, kHighest[t]);
}

const int32_t* ObjectLists_ForEvent(int32_t type, int32_t subtype, int32_t* count)
{
    if (type < 0 || type >= kTypes || subtype < 0 || subtype >= kSubtypes || g_lists[type][subtype].empty()) {
        *count = 0;
        return nullptr;
    }
    *count = int32_t(g_lists[type][subtype].size());
    // The pointer aims into the vector itself, so a rebuild or ObjectLists_Free invalidates it.
    return g_lists[type][subtype].data();
}

void CreateColPairs()
{
    const int64_t start = Timing_Time();
    bool physics = false;
    Object_ForEach([&](CObject* o) { physics |= o->usesPhysics; });
    const bool pairs = ((g_GameHeader.featureMask >> 57) & 1) != 0 || physics;
    g_CollisionPairs.clear();
    int32_t withCollisions = 0;
    for (int32_t i = 0; i < Object_Count(); ++i) {
        CObject* o = Object_Find(i);
        if (!o) continue;
        bool counted = false;
        o->events.ForEach([&](int64_t key, CEvent* e) {
            if (!e || Event_KeyType(key) != EVENT_COLLISION) return;
            // The flags are set even when no pairs are wanted; only the set and the counter depend
            // on `pairs`.
            o->flags |= OBJECT_COLLISIONS_NEEDED;
            if (pairs && !counted) {
                counted = true;
                ++withCollisions;
            }
            if (CObject* other = Object_Find(Event_KeySubtype(key))) {
                other->flags |= OBJECT_COLLISIONS_NEEDED;
                if (pairs) g_CollisionPairs.insert(PairKey(i, other->index));
            }
        });
    }
    const int64_t elapsed = Timing_Time() - start;
    g_DebugConsole.Output("CreateColPairs took %lfs %lld usecs for %d object types obj_col_numb=%d physobjcount=%d resizes %d final size %d\n",
                          double(elapsed / 1000) / 1000.0, static_cast<long long>(elapsed), Object_Count(), 0, withCollisions, 0,
                          int(g_CollisionPairs.size()));
}

void ObjectLists_Free()
{
    // Swapping with an empty vector gives the memory back, where clear() would keep the capacity.
    for (auto& type : g_lists)
        for (auto& list : type) std::vector<int32_t>().swap(list);
    g_CollisionPairs.clear();
}

const std::unordered_set<uint64_t>& ObjectLists_CollisionPairs() { return g_CollisionPairs; }
