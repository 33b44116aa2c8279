// A current room with object types and instances, and the moves of the instance subsystem that
// the target walks observe: deactivation, activation queued during the step, a type change
// during the step.
#pragma once

#include "tests/Files/Object/ObjectChunks.h"

#include "Files/Run/Room_Class.h"
#include "Files/Run/Run_Context.h"
#include "Files/Run/Run_Instance.h"
#include "Files/Run/Run_PendingLists.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

class InstanceWorld : public testing::Test {
protected:
    // Object types A (0), B (1, a child of A), C (2), D (3, a child of B).
    enum { A, B, C, D };

    void SetUp() override
    {
        BindRecordingCode();
        ObjectSpec a, b, c, d;
        a.name = "A";
        b.name = "B";
        b.parent = A;
        c.name = "C";
        d.name = "D";
        d.parent = B;
        ASSERT_TRUE(LoadObjects(writer, {a, b, c, d}));
        Run_CurrentRoom = &room;
    }
    void TearDown() override
    {
        Run_CurrentRoom = nullptr;
        Run_PendingClear();
    }

    CInstance* Make(int object) { return Instance_Create(object, 0, 0); }

    // Moves the instance from the room's active list and its type's lists to the tail of the
    // room's deactivated list.
    void Deactivate(CInstance* i)
    {
        Room_UnlinkInstance(&room, i);
        if (i->object) i->object->RemoveInstance(i);
        i->flags |= INSTANCE_DEACTIVATED | INSTANCE_IN_DEACTIVATED_LIST;
        Room_AppendDeactivated(&room, i);
    }
    // Queued for activation during the step: still in the deactivated list.
    CInstance* QueueActivation(CInstance* i)
    {
        Deactivate(i);
        Run_PendingAdd(PENDING_ACTIVATION, i);
        return i;
    }
    // Activated: back in the room and its type's lists, still named by the pending list.
    void Activate(CInstance* i)
    {
        Room_UnlinkInstance(&room, i);
        i->flags &= ~(INSTANCE_DEACTIVATED | INSTANCE_IN_DEACTIVATED_LIST);
        Room_AppendActive(&room, i);
        i->object->AddInstance(i, (i->flags & INSTANCE_SKIP_MASK) != 0);
    }
    // The type changed during the step: the instance names its new type but is in no type's list
    // until the step ends.
    CInstance* ChangeType(CInstance* i, int object)
    {
        if (i->object) i->object->RemoveInstance(i);
        i->object = Object_Find(object);
        i->objectIndex = object;
        Run_PendingAdd(PENDING_TYPE_CHANGED, i);
        return i;
    }

    ChunkWriter writer;
    CRoom room;
};

// Names instances for readable failures.
inline std::string Ids(const std::vector<CInstance*>& v)
{
    std::string s;
    for (CInstance* i : v) s += (i ? std::to_string(i->id) : std::string("null")) + " ";
    return s;
}
