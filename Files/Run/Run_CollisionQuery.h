// The collision queries: which instance a shape touches, which instance self would meet at
// another place, which instance covers a point.
//
// A target is -3 (every instance of the room), an object index (the object and its descendants)
// or an instance id (100000 and above). Queries over all instances or over an object go through
// the instance tree; objects are put into the tree lazily, on the first query that names them
// (all objects on the first query over -3), and the tree keeps them current from then on.
// Circle, ellipse and point queries, and targets that are instance ids, walk the lists instead.
// A single-result query stops at its first match; with a result list every match is appended.
// Queries never start another query from inside their tests.
#pragma once

#include <cstdint>
#include <vector>

class CInstance;
class CObject;

using CollisionFound = std::vector<CInstance*>;

enum : int { kTargetNothing = -1, kTargetTree = 1, kTargetLists = 2 };

// Decides how a target is searched (and puts its instances into the tree when needed).
int Collision_PrepareTarget(int32_t target, CObject** object);
bool Collision_IsInstance(const CInstance* self);           // an instance, not a struct

CInstance* Command_InstancePlace(CInstance* self, float x, float y, int32_t target, CollisionFound* list);
CInstance* Command_InstancePosition(float x, float y, int32_t target, CollisionFound* list);
bool Command_PlaceMeeting(CInstance* self, int32_t target, float x, float y);
bool Command_PlaceFree(CInstance* self, float x, float y);
bool Command_PlaceEmpty(CInstance* self, float x, float y, int32_t target);
bool Command_PositionMeeting(float x, float y, int32_t target);

// The ellipse inscribed in (x1, y1, x2, y2); circles pass their bounding square.
CInstance* Collision_QueryCircle(CInstance* self, float x1, float y1, float x2, float y2, int32_t target, bool precise,
                                 bool notme, CollisionFound* list);
CInstance* Collision_QueryLine(CInstance* self, float x1, float y1, float x2, float y2, int32_t target, bool precise,
                               bool notme, CollisionFound* list);
CInstance* Collision_QueryPoint(CInstance* self, float x, float y, int32_t target, bool precise, bool notme,
                                CollisionFound* list);
CInstance* Collision_QueryRectangle(CInstance* self, float x1, float y1, float x2, float y2, int32_t target,
                                    bool precise, bool notme, CollisionFound* list);
// The segment (from its left end) may touch the box (left, top, right, bottom).
bool Collision_SegmentMeetsBox(float x1, float y1, float x2, float y2, float left, float top, float right, float bottom);

// Calls f(instance) for every live instance a target names (-3, object, id) in list order, until
// f returns false.
template <typename F>
void Collision_WalkTarget(int32_t target, F&& f);

// Gap between two bounding boxes; 1000000 for a missing, the same or a dead instance.
float Instance_BoxDistance(CInstance* a, CInstance* b);

// ---- template definitions ----
#include "Files/Object/Object_Class.h"
#include "Files/Run/Room_Class.h"
#include "Files/Run/Run_Context.h"
#include "Files/Run/Run_Instance.h"

template <typename F>
void Collision_WalkTarget(int32_t target, F&& f)
{
    if (target == -3) {
        if (!Run_CurrentRoom) return;
        for (CInstance* i = Run_CurrentRoom->activeHead; i;) {
            CInstance* next = i->next;
            if (!(i->flags & INSTANCE_SKIP_MASK) && !f(i)) return;
            i = next;
        }
    } else if (target >= 100000) {
        CInstance* i = Instance_FindById(target);
        if (i && !(i->flags & INSTANCE_SKIP_MASK)) f(i);
    } else if (CObject* o = target >= 0 ? Object_Find(target) : nullptr) {
        for (ObjectInstanceNode* n = o->allInstances.head; n;) {
            ObjectInstanceNode* next = n->next;
            CInstance* i = n->instance;
            if (i && !(i->flags & INSTANCE_SKIP_MASK) && !f(i)) return;
            n = next;
        }
    }
}
