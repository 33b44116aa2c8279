// Built-in instance variables: setter rounding rules, array indices, fallbacks without state,
// physics errors and selves that are not instances.
#include "VariableTestKit.h"

#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_VariableAccess.h"
#include "Files/Object/Object_Class.h"
#include "Files/Physics/PhysicsWorld_Class.h"
#include "Files/Run/Room_Class.h"
#include "Files/Run/Room_Layers.h"
#include "Files/Run/Run_Collision.h"
#include "Files/Run/Run_Instance.h"
#include "Files/Run/Run_Update.h"
#include "Files/Sprite/Sprite_Class.h"

#include <functional>

namespace {
// Each test starts with a fresh instance in self, created with object index 3 at (10, 20), and
// works on it by variable name through Set, Get and Num. Tests also touch fields directly, to
// prepare a state without running a setter or to see where a write landed. Tests that point
// Run_CurrentRoom or self->physics at locals clear those pointers before returning, because the
// locals end with the test body.
struct InstanceVariables : BuiltinVariables {
    CInstance* self = nullptr;
    void SetUp() override
    {
        BuiltinVariables::SetUp();
        self = Instance_Create(3, 10, 20);
    }
};
} // namespace

// Each row writes one value and reads back the field it lands in.
TEST_F(InstanceVariables, SettersConvertByTheirRule)
{
    // Values land in flag bits, arrays, the path state or accessors, so each row brings its own
    // reader and converts to double for one comparison. The x and y rows read x + 1000 * y: 20004
    // shows that x became 4 while y stayed 20. The image_blend reader gives -1 if untransformed is
    // still set, so 255 proves both effects of the write. Direction 450 wraps to 90, and the path
    // positions 1.5 and -2 are clamped to 1 and 0.
    const struct {
        const char* name;
        int index;
        double value;
        std::function<double(CInstance*)> field;
        double expected;
    } rows[] = {
        // flag (nonzero): the float rounds to nearest even
        {"visible", ARRAY_INDEX_NONE, 0.5, [](CInstance* i) { return (i->flags & INSTANCE_VISIBLE) ? 1 : 0; }, 0},
        {"visible", ARRAY_INDEX_NONE, 1.5, [](CInstance* i) { return (i->flags & INSTANCE_VISIBLE) ? 1 : 0; }, 1},
        {"persistent", ARRAY_INDEX_NONE, -1, [](CInstance* i) { return (i->flags & INSTANCE_PERSISTENT) ? 1 : 0; }, 1},
        {"solid", ARRAY_INDEX_NONE, 0.4, [](CInstance* i) { return (i->flags & INSTANCE_SOLID) ? 1 : 0; }, 0},
        // flag (> 0.5): negative values clear
        {"timeline_running", ARRAY_INDEX_NONE, 0.6, [](CInstance* i) { return (i->flags & INSTANCE_TIMELINE_RUNNING) ? 1 : 0; }, 1},
        {"timeline_running", ARRAY_INDEX_NONE, 0.5, [](CInstance* i) { return (i->flags & INSTANCE_TIMELINE_RUNNING) ? 1 : 0; }, 0},
        {"timeline_loop", ARRAY_INDEX_NONE, -3, [](CInstance* i) { return (i->flags & INSTANCE_TIMELINE_LOOP) ? 1 : 0; }, 0},
        // alarm: truncated toward zero; an index outside 0..11 (unsigned) is alarm 0
        {"alarm", 12, 5, [](CInstance* i) { return i->alarm[0]; }, 5},
        {"alarm", ARRAY_INDEX_NONE, 6, [](CInstance* i) { return i->alarm[0]; }, 6},
        {"alarm", -1, 7, [](CInstance* i) { return i->alarm[0]; }, 7},
        {"alarm", 11, -2.7, [](CInstance* i) { return i->alarm[11]; }, -2},
        {"alarm", 3, 2.7, [](CInstance* i) { return i->alarm[3]; }, 2},
        // int (float first): halves to even
        {"mask_index", ARRAY_INDEX_NONE, 2.5, [](CInstance* i) { return i->mask_index; }, 2},
        {"mask_index", ARRAY_INDEX_NONE, 3.5, [](CInstance* i) { return i->mask_index; }, 4},
        {"path_endaction", ARRAY_INDEX_NONE, 2.5, [](CInstance* i) { return i->pathState->pathEndAction; }, 2},
        {"timeline_index", ARRAY_INDEX_NONE, -0.5, [](CInstance* i) { return i->pathState->timelineIndex; }, 0},
        // int32 reader: truncates
        {"sprite_index", ARRAY_INDEX_NONE, 2.9, [](CInstance* i) { return i->sprite_index; }, 2},
        // float and the instance operations
        {"xprevious", ARRAY_INDEX_NONE, 0.1, [](CInstance* i) { return i->XPrevious(); }, double(0.1f)},
        {"x", ARRAY_INDEX_NONE, 4, [](CInstance* i) { return i->x + 1000 * i->y; }, 4 + 1000 * 20},
        {"y", ARRAY_INDEX_NONE, 4, [](CInstance* i) { return i->x + 1000 * i->y; }, 10 + 1000 * 4},
        {"direction", ARRAY_INDEX_NONE, 450, [](CInstance* i) { return i->direction; }, 90},
        {"path_position", ARRAY_INDEX_NONE, 1.5, [](CInstance* i) { return i->pathState->pathPosition; }, 1},
        {"path_positionprevious", ARRAY_INDEX_NONE, -2, [](CInstance* i) { return i->pathState->pathPositionPrevious; }, 0},
        {"image_blend", ARRAY_INDEX_NONE, 255, [](CInstance* i) { return i->untransformed ? -1.0 : double(i->image_blend); }, 255},
        {"image_alpha", ARRAY_INDEX_NONE, 0.5, [](CInstance* i) { return i->untransformed ? 1 : 0; }, 0},
    };
    for (const auto& row : rows) {
        // A new instance for each row keeps an earlier write from satisfying a later row, and
        // gives the x and y rows their known start of (10, 20).
        CInstance* i = Instance_Create(1, 10, 20);
        EXPECT_TRUE(Set(i, row.name, RValue(row.value), row.index)) << row.name;
        // The read must follow the write: the path and timeline readers go through pathState,
        // which is null until a setter creates it. The comparison is exact, so the xprevious row
        // expects 0.1 after its trip through float.
        EXPECT_EQ(row.field(i), row.expected) << row.name << " <- " << row.value << " at " << row.index;
    }
}

TEST_F(InstanceVariables, PathAndTimelineFallbacksWithoutState)
{
    // The fallbacks are not uniform: the path values other than the index give 0, while all three
    // timeline values give -1.
    const struct { const char* name; double expected; } rows[] = {
        {"path_index", -1}, {"path_position", 0}, {"path_speed", 0}, {"path_endaction", 0},
        {"timeline_index", -1}, {"timeline_position", -1}, {"timeline_speed", -1},
    };
    for (const auto& row : rows) EXPECT_EQ(Num(self, row.name), row.expected) << row.name;
    // Reading must not create the state block, or instances that use no path or timeline would
    // gain one just by being inspected.
    EXPECT_EQ(self->pathState, nullptr);

    // A write makes the state block as it starts: no path, timeline at 0 with speed 1.
    EXPECT_TRUE(Set(self, "path_speed", RValue(2.0)));
    // The reads below would also succeed without a block by using the fallbacks, so its existence
    // is asserted first.
    ASSERT_NE(self->pathState, nullptr);
    EXPECT_EQ(Num(self, "path_index"), -1);
    EXPECT_EQ(Num(self, "path_speed"), 2);
    // Paths and timelines share one block. Writing only path_speed therefore also moves
    // timeline_position from -1 to 0 and timeline_speed from -1 to 1.
    EXPECT_EQ(Num(self, "timeline_position"), 0);
    EXPECT_EQ(Num(self, "timeline_speed"), 1);
}

TEST_F(InstanceVariables, IdIsAReferenceOnInstancesAndMinusOneOnStructs)
{
    RValue id = Get(self, "id");
    EXPECT_EQ(RValue_GetKind(&id), RVK_REF);
    // The reference carries the instance id in its low bits under a fixed high pattern, so an id
    // of 5 would read as 0x7FF8000000000005. The raw 64 bits are compared because the value is not
    // a plain real.
    EXPECT_EQ(id.i64, int64_t(self->id) | int64_t(0x7FF8000000000000));

    // The access functions take a CInstance pointer even for structs, so the getter has to go by
    // the object kind and not by the pointer type.
    KKObjectBase* plain = KKObjectBase_Alloc(0, RVK_UNSET, OBJECT_KIND_STRUCT, false);
    EXPECT_EQ(Num(reinterpret_cast<CInstance*>(plain), "id"), -1);
}

// A struct self has none of the instance fields: getters give undefined, setters touch nothing.
TEST_F(InstanceVariables, StructAndMissingSelvesNeverReachInstanceFields)
{
    KKObjectBase* plain = KKObjectBase_Alloc(0, RVK_UNSET, OBJECT_KIND_STRUCT, false);
    auto* s = reinterpret_cast<CInstance*>(plain);
    // The cast gives both list elements the same type, which the braced list needs for deduction.
    // The struct and the null self must behave alike.
    for (CInstance* who : {s, static_cast<CInstance*>(nullptr)}) {
        for (const char* name : {"x", "alarm", "bbox_left", "path_speed", "sprite_width", "layer", "phy_rotation"}) {
            RValue r = Get(who, name);
            EXPECT_EQ(RValue_GetKind(&r), RVK_UNDEFINED) << name;
        }
        // image_index is the exception among these getters: it gives the number 0 instead of
        // undefined.
        EXPECT_EQ(Num(who, "image_index"), 0);
        // A write with no instance to receive it still reports success. This differs from a real
        // instance without a physics body, where a phy_ write fails with an error.
        for (const char* name : {"x", "alarm", "solid", "depth", "path_speed", "layer", "phy_speed_x"})
            EXPECT_TRUE(Set(who, name, RValue(1.0))) << name;
    }
}

TEST_F(InstanceVariables, ImageSingleAndDepthQueue)
{
    self->SetImageIndex(3);
    self->image_speed = 0.5f;
    // image_single reads -1 while the animation runs, here at speed 0.5, even though the stored
    // index is 3.
    EXPECT_EQ(Num(self, "image_single"), -1);
    // Writing 2 sets the index and stops the animation, and the zero speed is what makes the next
    // read return the index instead of -1.
    Set(self, "image_single", RValue(2.0));
    EXPECT_EQ(self->ImageIndex(), 2);
    EXPECT_EQ(self->image_speed, 0);
    EXPECT_EQ(Num(self, "image_single"), 2);
    // A negative value restarts the animation and keeps the index.
    Set(self, "image_single", RValue(-1.0));
    // The restart uses speed 1; the 0.5 from before the stop is not remembered.
    EXPECT_EQ(self->image_speed, 1);
    EXPECT_EQ(self->ImageIndex(), 2);

    // The direct assignment bypasses the setter, so the queue is still empty when the equal value
    // 5 is written. An unchanged depth must not queue the instance.
    self->depth = 5;
    Set(self, "depth", RValue(5.0));
    EXPECT_TRUE(Instance_DepthChanged().empty());
    Set(self, "depth", RValue(6.0));
    Set(self, "depth", RValue(7.0));
    // The change to 6 queues the instance and the change to 7 finds it already there, so one entry
    // serves both and the field holds the latest depth.
    ASSERT_EQ(Instance_DepthChanged().size(), 1u);
    EXPECT_EQ(self->depth, 7);
}

TEST_F(InstanceVariables, SolidQueuesAndClearingRemoves)
{
    // The collision lists keep instances of object types only.
    Object_Init();
    // This replaces the fixture's instance with one whose object index comes from Object_Add, so
    // that the collision lists will accept it.
    self = Instance_Create(Object_Add(), 10, 20);
    Set(self, "solid", RValue(1.0));
    EXPECT_TRUE(self->flags & INSTANCE_SOLID);
    EXPECT_TRUE(self->flags & INSTANCE_BBOX_DIRTY);
    EXPECT_TRUE(Collision_IsMoved(self));
    // The tree flag is set by hand to stand for an instance already placed in the tree; clearing
    // solid has to undo that as well as the queued move.
    self->flags |= INSTANCE_IN_COLLISION_TREE;
    Set(self, "solid", RValue(0.0));
    EXPECT_FALSE(self->flags & INSTANCE_SOLID);
    EXPECT_FALSE(Collision_IsMoved(self));
    EXPECT_FALSE(self->flags & INSTANCE_IN_COLLISION_TREE);
}

TEST_F(InstanceVariables, BoundingBoxIsRecomputedWhenOutOfDate)
{
    // The instance stands at x 10, so 99 can only come from the stored field. With the dirty flag
    // clear, the getter returns it without recomputing.
    self->bbox_left = 99;
    self->flags &= ~INSTANCE_BBOX_DIRTY;
    EXPECT_EQ(Num(self, "bbox_left"), 99);
    Set(self, "x", RValue(40.0));
    // The x setter marked the box dirty, so this read recomputes it. Without a sprite the left
    // edge is the x position, 40.
    EXPECT_EQ(Num(self, "bbox_left"), 40);
    // The read itself clears the flag, so a bbox getter can modify the instance.
    EXPECT_FALSE(self->flags & INSTANCE_BBOX_DIRTY);
}

TEST_F(InstanceVariables, SpriteMeasuresAreScaledAndZeroWithoutSprite)
{
    EXPECT_EQ(Num(self, "sprite_width"), 0);
    self->sprite_index = Sprite_AddEmpty();
    CSprite* sprite = Sprite_GetByIndex(self->sprite_index);
    sprite->width = 16, sprite->height = 8, sprite->xOrigin = 4, sprite->yOrigin = 2;
    self->image_xscale = 2;
    self->image_yscale = -1;
    // Each measure is the sprite's value times the scale of its axis, with the sign kept: 16 * 2 =
    // 32, 8 * -1 = -8, 4 * 2 = 8 and 2 * -1 = -2. A flipped sprite therefore reports a negative
    // height and offset.
    EXPECT_EQ(Num(self, "sprite_width"), 32);
    EXPECT_EQ(Num(self, "sprite_height"), -8);
    EXPECT_EQ(Num(self, "sprite_xoffset"), 8);
    EXPECT_EQ(Num(self, "sprite_yoffset"), -2);
}

TEST_F(InstanceVariables, LayerNeedsTheFlagAndALiveLayer)
{
    CRoom room;
    Run_CurrentRoom = &room;
    CLayer* layer = Layer_TakeLayer();
    layer->id = 7;
    layer->depth = 300;
    Layer_InsertLayer(&room, layer);
    // The layer exists in the room, but the instance has not been put on it yet.
    EXPECT_EQ(Num(self, "layer"), -1);
    // 7.9 is truncated to 7; rounding would give 8, which names no layer. Joining the layer also
    // copies its depth of 300 to the instance.
    Set(self, "layer", RValue(7.9));
    EXPECT_EQ(self->layer_id, 7);
    EXPECT_EQ(self->depth, 300);
    EXPECT_EQ(Num(self, "layer"), 7);
    // The getter looks the layer up on each read, so marking it as deleting hides it although
    // layer_id still holds 7.
    layer->deleting = true;
    EXPECT_EQ(Num(self, "layer"), -1);
    // A layer id with no layer leaves the instance off every layer.
    Set(self, "layer", RValue(8.0));
    // The id is stored even when no such layer exists, so layer_id alone does not show that an
    // instance is on a layer; the flag does.
    EXPECT_EQ(self->layer_id, 8);
    EXPECT_FALSE(self->flags & INSTANCE_ON_LAYER);
    Run_CurrentRoom = nullptr;
}

TEST_F(InstanceVariables, PhysicsWithoutBodyOrWorld)
{
    // Without a body the getter quietly gives undefined, while the setter below fails and names
    // the problem.
    RValue r = Get(self, "phy_rotation");
    EXPECT_EQ(RValue_GetKind(&r), RVK_UNDEFINED);
    EXPECT_FALSE(Set(self, "phy_rotation", RValue(10.0)));
    EXPECT_STREQ(Error_LastMessage(),
                 "Can not set the physics property for object \"<undefined>\", as physics have not been enabled for this object.");

    CPhysicsWorld world(0.5f, 30);
    b2BodyDef def;
    def.userData.pointer = reinterpret_cast<uintptr_t>(self);
    CPhysicsObject body(&world, world.world->CreateBody(&def), 0, 0, -1);
    self->physics = &body;
    // World setters do nothing without a room, and refuse a room without a physics world.
    EXPECT_TRUE(Set(self, "phy_position_x", RValue(5.0)));
    // The successful return above only means that no error was raised; the body has not moved.
    EXPECT_EQ(body.body->GetPosition().x, 0);
    CRoom room;
    Run_CurrentRoom = &room;
    EXPECT_FALSE(Set(self, "phy_position_x", RValue(5.0)));
    EXPECT_STREQ(Error_LastMessage(), "Can not set any physics properties as physics has not been in this room.");
    // With a room but no physics world the getter still gives undefined, although the setter
    // raised an error.
    r = Get(self, "phy_position_x");
    EXPECT_EQ(RValue_GetKind(&r), RVK_UNDEFINED);
    Run_CurrentRoom = nullptr;
    self->physics = nullptr;
}

TEST_F(InstanceVariables, PhysicsValuesInPixelsAndDegrees)
{
    CRoom room;
    room.speed = 30;
    CPhysicsWorld world(0.5f, 30);
    room.physicsWorld = &world;
    Run_CurrentRoom = &room;
    b2BodyDef def;
    // Box2D ignores velocities set on static bodies, so the speed checks need a dynamic one.
    def.type = b2_dynamicBody;
    def.userData.pointer = reinterpret_cast<uintptr_t>(self);
    CPhysicsObject body(&world, world.world->CreateBody(&def), 0, 0, -1);
    self->physics = &body;

    EXPECT_TRUE(Set(self, "phy_position_x", RValue(10.0)));
    // The world scale is 0.5 metres per pixel: 10 pixels are stored as 5 metres, and the getter
    // divides to give 10 again.
    EXPECT_EQ(body.body->GetPosition().x, 5);
    EXPECT_EQ(Num(self, "phy_position_x"), 10);
    EXPECT_TRUE(Set(self, "phy_speed_x", RValue(2.0)));
    // phy_speed_x is in pixels per step while Box2D wants metres per second: 2 * 0.5 * 30 steps
    // per second = 30.
    EXPECT_EQ(body.body->GetLinearVelocity().x, 2 * 0.5f * 30);
    EXPECT_NEAR(Num(self, "phy_speed_x"), 2, 1e-6);
    EXPECT_TRUE(Set(self, "phy_rotation", RValue(90.0)));
    // Rotation passes through radians in float, so it comes back only approximately.
    EXPECT_NEAR(Num(self, "phy_rotation"), 90, 1e-4);
    EXPECT_TRUE(Set(self, "phy_bullet", RValue(0.5)));
    EXPECT_EQ(Num(self, "phy_bullet"), 0);
    body.body->SetType(b2_staticBody);
    EXPECT_TRUE(Set(self, "phy_angular_velocity", RValue(90.0)));
    EXPECT_EQ(body.body->GetAngularVelocity(), 0);   // static bodies keep theirs

    // Contact points: a negative index raises; a missing point leaves the result unset.
    b2CircleShape circle;
    circle.m_radius = 1;
    PhysicsContactRecord contact;
    contact.count = 1;
    contact.fixtureA = body.body->CreateFixture(&circle, 1);
    contact.pointCounts[0] = 1;
    // The first vector is the normal and the others are points in metres. Point 0 has x 3, which
    // reads as 3 / 0.5 = 6 pixels, while the normal is returned unscaled.
    contact.worldPoints[0] = {b2Vec2(0.5f, -1), b2Vec2(3, 4), b2Vec2(0, 0)};
    world.currentContact = &contact;
    EXPECT_EQ(Num(self, "phy_collision_points"), 1);
    EXPECT_EQ(Num(self, "phy_collision_x", 0), 6);
    EXPECT_EQ(Num(self, "phy_col_normal_y", 0), -1);
    // Index 1 equals the point count, so there is no such point, even though the record has a
    // third vector stored.
    RValue r = Get(self, "phy_collision_y", 1);
    EXPECT_EQ(RValue_GetKind(&r), RVK_UNSET);
    bool ok = true;
    Get(self, "phy_col_normal_x", -1, &ok);
    EXPECT_FALSE(ok);
    EXPECT_STREQ(Error_LastMessage(), "Invalid index passed to phy_col_normal_x -1");
    // The contact, world and body are locals that point at one another, so the links are cut
    // before their destructors run.
    world.currentContact = nullptr;
    room.physicsWorld = nullptr;
    Run_CurrentRoom = nullptr;
    self->physics = nullptr;
    body.body = nullptr;                        // the world takes its bodies with it
}

// Access by id reaches the getters and setters for instances only; structs keep named members.
TEST_F(InstanceVariables, AccessByIdUsesTheTableForInstances)
{
    RValue v(33.0);
    EXPECT_TRUE(Variable_SetBySlot(self, Id("x"), ARRAY_INDEX_NONE, &v));
    EXPECT_EQ(self->x, 33);
    RValue r;
    EXPECT_TRUE(Variable_GetBySlot(self, Id("x"), ARRAY_INDEX_NONE, &r, false, false));
    EXPECT_EQ(r.real, 33);
    // The can-set check applies to access by id too, with the same message as a write by name.
    EXPECT_FALSE(Variable_SetBySlot(self, Id("bbox_top"), ARRAY_INDEX_NONE, &v));
    EXPECT_STREQ(Error_LastMessage(), "unable to set built in variable bbox_top\n");
}
