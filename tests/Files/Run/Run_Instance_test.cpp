// The instance record: motion state in single precision with its snapping, and the id hash.
#include "Files/Buffer/IBuffer.h"
#include "Files/Code/Code_JS.h"
#include "Files/Run/Run_Instance.h"

#include <gtest/gtest.h>

#include <functional>

// Hspeed/vspeed and speed/direction describe one motion twice. Each row writes one side through a
// setter, or runs the friction and gravity step, and the checks then read all four fields, so a
// setter that forgets to refresh the other side fails here.
TEST(InstanceMotion, ComponentsAndPolarMotionStayInStep)
{
    // Y grows downwards and angles run counter-clockwise, so h 3, v -4 gives speed 5 at about
    // 53.13 degrees. Directions wrap into one turn: -90 reads as 270 and 720 as 0. Friction pulls
    // speed towards zero without crossing it: 0.3 less 0.5 ends at 0, while -1 becomes -0.5 with
    // direction still 0, so a negative speed is kept rather than turned into a half turn.
    const struct {
        const char* what;
        std::function<void(CInstance&)> set;
        float hspeed, vspeed, speed, direction;
    } rows[] = {
        {"h 3, v -4", [](CInstance& i) { i.SetHSpeed(3); i.SetVSpeed(-4); }, 3, -4, 5, 53.130104f},
        {"h 0, v 2", [](CInstance& i) { i.SetVSpeed(2); }, 0, 2, 2, 270},
        {"direction -90, speed 2", [](CInstance& i) { i.SetSpeed(2); i.SetDirection(-90); }, 0, 2, 2, 270},
        {"direction 720", [](CInstance& i) { i.SetDirection(720); }, 0, 0, 0, 0},
        {"speed 1 up", [](CInstance& i) { i.SetDirection(90); i.SetSpeed(1); }, 0, -1, 1, 90},
        {"friction stops", [](CInstance& i) { i.SetSpeed(0.3f); i.friction = 0.5f; i.ApplyFrictionAndGravity(); }, 0, 0, 0, 0},
        {"friction on -1", [](CInstance& i) { i.SetSpeed(-1); i.friction = 0.5f; i.ApplyFrictionAndGravity(); }, -0.5f, 0, -0.5f, 0},
        {"gravity right", [](CInstance& i) { i.gravity = 1; i.gravity_direction = 0; i.ApplyFrictionAndGravity(); }, 1, 0, 1, 0},
    };
    for (const auto& row : rows) {
        // A fresh instance per row keeps speed, friction and gravity from leaking into the next
        // one.
        CInstance i(100001, -1);
        row.set(i);
        EXPECT_FLOAT_EQ(i.hspeed, row.hspeed) << row.what;
        EXPECT_FLOAT_EQ(i.vspeed, row.vspeed) << row.what;
        EXPECT_FLOAT_EQ(i.speed, row.speed) << row.what;
        EXPECT_FLOAT_EQ(i.direction, row.direction) << row.what;
    }
}

TEST(InstanceRecord, AlarmsAndIdsSharingABucket)
{
    CInstance* a = Instance_Create(-1, 0, 0, 100863);       // 100863 and 101375 differ by 512
    CInstance* b = Instance_Create(-1, 0, 0, 101375);
    EXPECT_EQ(Instance_FindById(100863), a);
    EXPECT_EQ(Instance_FindById(101375), b);
    // Taking one of two entries out of a shared bucket must leave the other reachable.
    Instance_Unregister(a);
    EXPECT_EQ(Instance_FindById(100863), nullptr);
    EXPECT_EQ(Instance_FindById(101375), b);
    EXPECT_EQ(Instance_FindById(-5), nullptr);
    // Index 12 is refused on both sides: the 5 is dropped and the read gives -1. Reading 11
    // afterwards shows that the write did not land in the neighbouring slot.
    b->SetAlarm(12, 5);
    EXPECT_EQ(b->GetAlarm(12), -1);
    EXPECT_EQ(b->GetAlarm(-1), -1);
    EXPECT_EQ(b->GetAlarm(11), -1);
}

// An instance read from a record takes the record's id in the id table too: listed under its
// former id it would stay there after it is released.
TEST(InstanceRecord, ALoadedRecordsIdMovesTheInstanceInTheIdTable)
{
    CInstance* source = Instance_Create(-1, 0, 0);
    CInstance* loaded = Instance_Create(-1, 0, 0);
    // Taken before the load, which overwrites the id.
    const int32_t former = loaded->id;
    IBuffer record(256, eBuffer_Grow, 1);
    source->SaveToBuffer(&record);
    // Saving left the position behind the written data, so reading has to start again from the
    // front.
    record.Seek(0, 0);
    ASSERT_TRUE(loaded->LoadFromBuffer(&record, false));
    EXPECT_EQ(loaded->id, source->id);
    // Both instances now carry the same id, and the lookup finds the loaded one.
    EXPECT_EQ(Instance_FindById(source->id), loaded);
    EXPECT_EQ(Instance_FindById(former), nullptr);
    Instance_Release(loaded);
    Instance_Release(source);
    EXPECT_EQ(Instance_FindById(source->id), nullptr);
}

TEST(InstanceRecord, ACopyTakesThePathButNotWhereItWasPlaced)
{
    CInstance source(100001, -1), copy(100002, -1);
    InstancePathState* p = source.PathState();
    p->pathIndex = 3;
    p->pathPosition = 0.25f;
    p->pathPositionPrevious = 1.5f;                         // stored as it is
    p->pathSpeed = 2;
    p->pathScale = 1.5f;
    p->pathOrientation = 90;
    p->pathEndAction = 1;
    p->pathXStart = 40;
    p->pathYStart = 60;
    p->timelineIndex = 2;
    p->timelinePosition = 7;
    copy.CopyFrom(&source, false);
    // The raw pointer is checked before it is dereferenced below; the copy never asked for a path
    // state itself.
    ASSERT_NE(copy.pathState, nullptr);
    const InstancePathState& c = *copy.pathState;
    EXPECT_EQ(c.pathIndex, 3);
    EXPECT_EQ(c.pathPosition, 0.25f);
    EXPECT_EQ(c.pathPositionPrevious, 1.5f);
    EXPECT_EQ(c.pathSpeed, 2);
    EXPECT_EQ(c.pathScale, 1.5f);
    EXPECT_EQ(c.pathOrientation, 90);
    EXPECT_EQ(c.pathEndAction, 1);
    EXPECT_EQ(c.timelineIndex, 2);
    EXPECT_EQ(c.timelinePosition, 7);
    // The start point of 40, 60 stays with the source.
    EXPECT_EQ(c.pathXStart, 0);
    EXPECT_EQ(c.pathYStart, 0);
}

// A number of an instance is its id, as a script's arithmetic on an instance value reads it.
TEST(InstanceValue, ConvertsToItsId)
{
    auto* instance = new CInstance(100042, -1);
    Instance_Register(instance);
    RValue iv, r;
    iv.kind = RVK_OBJECT;
    iv.flags = 0;
    iv.obj = instance;
    // The return value 0 is the status; the number itself arrives in r.
    EXPECT_EQ(JS_ToNumber(&r, &iv, false), 0);
    EXPECT_EQ(r.real, 100042);
    // Unregistering comes before the delete, or the id table would keep a pointer to freed memory.
    Instance_Unregister(instance);
    delete instance;   // never given to the collector
}
