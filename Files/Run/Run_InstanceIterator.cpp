/*
 * Walks the instances a target value names by reading the engine's lists in place. Init picks the
 * starting phase and its cursor, Current settles on the next match without stepping past it, and
 * Advance steps over one candidate. Either of the last two can move an object-type walk to a later
 * phase, so callers need only alternate them until Current returns null.
 */
#include "Files/Run/Run_InstanceIterator.h"

#include "Files/Code/Code_Variable.h"
#include "Files/Object/Object_Class.h"
#include "Files/Run/Room_Class.h"
#include "Files/Run/Run_Context.h"
#include "Files/Run/Run_Instance.h"
#include "Files/Run/Run_PendingLists.h"

InstanceIterator::~InstanceIterator()
{
    if (walking) InstanceList_WalkEnd();
}

void InstanceIterator::Init(int32_t newTarget, CInstance* self, CInstance* other, bool withDeactivated)
{
    listNode = nullptr;
    roomCursor = deactivatedCursor = nullptr;
    object = nullptr;
    single = nullptr;
    target = newTarget;
    includeDeactivated = withDeactivated;
    phase = -1;
    position = 0;
    // A second Init on the same iterator keeps the walk already begun, so one begin is matched by
    // the single end in the destructor.
    if (!walking) {
        InstanceList_WalkBegin();
        walking = true;
    }
    switch (target) {
    case -1: single = self; return;
    case -2: single = other; return;
    case -3:
        if (Run_CurrentRoom) {
            phase = -2;
            roomCursor = Run_CurrentRoom->activeHead;
        }
        return;
    case -5: single = reinterpret_cast<CInstance*>(g_pGlobal); return;   // CInstance derives from KKObjectBase
    default: break;
    }
    if (target >= 100000) {
        single = Instance_FindById(target);
        return;
    }
    // An index with no object type leaves the phase at 0 with a null node, so Current returns null
    // and the pending lists are not searched.
    phase = 0;
    object = Object_Find(target);
    if (!object) return;
    listNode = object->allInstances.head;
    // Current does not leave phase 0 by itself, so an empty list has to move on to phase 1 here.
    if (!listNode || !listNode->instance) {
        listNode = nullptr;
        phase = 1;
    }
}

CInstance* InstanceIterator::Current()
{
    switch (phase) {
    case -1: return single;
    case -2: return roomCursor;
    case 0: return listNode ? listNode->instance : nullptr;
    default: break;
    }
    if (phase == 1) {
        const InstancePendingList& changed = Run_PendingLists[PENDING_TYPE_CHANGED];
        // The position stays on the match: with a match at index 1, Current returns it until
        // Advance sets the position to 2.
        for (; position < changed.count; ++position)
            if (Object_InstanceIsOf(changed.data[position], target)) return changed.data[position];
        phase = 2;
        position = 0;
    }
    if (phase == 2) {
        const InstancePendingList& queued = Run_PendingLists[PENDING_ACTIVATION];
        for (; position < queued.count; ++position) {
            CInstance* i = queued.data[position];
            if ((i->flags & INSTANCE_IN_DEACTIVATED_LIST) && Object_InstanceIsOf(i, target)) return i;
        }
        phase = 3;
        position = 0;
        // The phase is already 3 and the deactivated cursor still null, so later calls return null
        // too.
        if (!includeDeactivated || !Run_CurrentRoom) return nullptr;
        deactivatedCursor = Run_CurrentRoom->deactivatedHead;
    }
    if (phase == 3) {
        while (deactivatedCursor && !Object_InstanceIsOf(deactivatedCursor, target))
            deactivatedCursor = deactivatedCursor->next;
        return deactivatedCursor;
    }
    return nullptr;
}

void InstanceIterator::Advance()
{
    switch (phase) {
    case -1: single = nullptr; break;
    case -2:
        if (roomCursor) roomCursor = roomCursor->next;
        break;
    case 0:
        if (!listNode) break;     // an object index naming no type: nothing to walk
        listNode = listNode->next;
        // A node without an instance ends the list just as a null node does.
        if (!listNode || !listNode->instance) {
            listNode = nullptr;
            phase = 1;
            position = 0;
        }
        break;
    case 1:
        if (position < Run_PendingLists[PENDING_TYPE_CHANGED].count) ++position;
        else {
            phase = 2;
            position = 0;
        }
        break;
    case 2:
        if (position < Run_PendingLists[PENDING_ACTIVATION].count) ++position;
        else {
            phase = 3;
            position = 0;
        }
        break;
    case 3:
        if (deactivatedCursor) deactivatedCursor = deactivatedCursor->next;
        break;
    default: break;
    }
}
