// The frame's event passes that are not input-driven: Step (begin, normal, end), alarms,
// timelines, the outside-room, boundary and view events, legacy joysticks and asynchronous events.
//
// A pass walks the per-event object list of its event (ObjectLists_ForEvent) and, per object
// type, the type's own instance list in joining order (its array, by index). An instance takes
// part when it is live (not destroyed, deactivated or pending destroy) and was created before the
// pass took its stamp.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

class CEvent;
class CInstance;
class CObject;
class EventPass;

void HandleStep(int kind);              // 0 Step, 1 Begin Step, 2 End Step
void HandleAlarm();                     // counts alarms down; raises Alarm a at exactly 0
void HandleTimelines();                 // advances running timelines, performs the moments passed
void HandleOther();                     // Outside Room, Intersect Boundary, Outside/Boundary View n
void HandleJoystick();                  // legacy joysticks 1 and 2 (Run_Joystick.cpp)
void Joystick_Reset();                  // forget presence and the game's use of the events (a new game)
void AsyncEvent_Dispatch(int subtype);  // asynchronous event (Other, 60-75 except 65)

// Calls f(object, handler) for each object type that had (type, subtype) when the pass began, in
// the list's order, inside InstanceList_WalkBegin/End. A handler that changes which types have
// the event (a parent change, a cleared handler) rebuilds the lists: the pass goes on over the
// types it began with, each asked for its handler when its turn comes.
template <typename F>
void Pass_ForEachType(int32_t type, int32_t subtype, F&& f);
// Calls f(instance, handler) for every instance of the object types having (type, subtype) that
// may take part in a pass with `stamp`; the handler is looked up once per object type.
template <typename F>
void Pass_ForEachInstance(int32_t type, int32_t subtype, int64_t stamp, F&& f);
// Runs the handler (type, subtype) through `pass` for every instance of the object types having
// it that may take part in a pass with `stamp` and that `pick` picks, in the order of
// Pass_ForEachInstance (EventPass::RunList per object type).
template <typename Pick>
void Pass_RunHandlers(EventPass& pass, int32_t type, int32_t subtype, int64_t stamp, Pick&& pick);
// The pick of a pass that runs the handler for every instance taking part.
struct Pass_Every {
    static constexpr bool kEvery = true;
    static bool Ready(const CInstance*) { return true; }
    static bool Take(CInstance*) { return true; }
};

// ---- template definitions ----
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_EventLists.h"
#include "Files/Run/Run_Event.h"
#include "Files/Run/Run_Instance.h"

template <typename F>
void Pass_ForEachType(int32_t type, int32_t subtype, F&& f)
{
    int32_t count = 0;
    const int32_t* listed = ObjectLists_ForEvent(type, subtype, &count);
    if (count <= 0) return;
    // A copy: a handler that changes which types have the event rebuilds the lists under the pass.
    constexpr int32_t kInline = 64;
    int32_t inlineCopy[kInline];
    std::vector<int32_t> heapCopy;
    const int32_t* objects = inlineCopy;
    if (count <= kInline) {
        std::copy(listed, listed + count, inlineCopy);
    } else {
        heapCopy.assign(listed, listed + count);
        objects = heapCopy.data();
    }
    for (int32_t k = 0; k < count; ++k) {
        CObject* object = Object_Find(objects[k]);
        CEvent* event = object ? object->GetEvent(type, subtype) : nullptr;
        if (!event) continue;
        InstanceList_WalkBegin();
        f(object, event);
        InstanceList_WalkEnd();
    }
}

template <typename F>
void Pass_ForEachInstance(int32_t type, int32_t subtype, int64_t stamp, F&& f)
{
    Pass_ForEachType(type, subtype, [&](CObject* object, CEvent* event) {
        // By index into the list's array: entries only become null during the walk, and one
        // appended during it (created after the stamp) is reached and skipped.
        const std::vector<CInstance*>& members = object->ownInstances.items;
        const size_t old = Event_ListPredatesPass(members, stamp);
        for (size_t m = 0; m < members.size(); ++m) {
            // The instances are known ahead: their flags' cache line is asked for a few early.
            if (m + 8 < members.size()) Instance_PrefetchHot(members[m + 8]);
            CInstance* i = members[m];
            if (i && !(i->flags & INSTANCE_SKIP_MASK) && (m < old || Event_InPass(i, stamp))) f(i, event);
        }
    });
}

template <typename Pick>
void Pass_RunHandlers(EventPass& pass, int32_t type, int32_t subtype, int64_t stamp, Pick&& pick)
{
    Pass_ForEachType(type, subtype, [&](CObject* object, CEvent* event) {
        pass.RunList(object->ownInstances, event, type, subtype, stamp, pick);
    });
}
