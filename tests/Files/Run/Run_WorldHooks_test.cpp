// The frame's hooks: the listeners it installs in the layers below it.
#include "Files/Animation/SkeletonAnimation_Class.h"
#include "Files/Data/Data_File.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_JS.h"
#include "Files/Code/Code_Object.h"
#include "Files/Run/Room_Class.h"
#include "Files/Run/Run_Context.h"
#include "Files/Run/Run_Instance.h"
#include "Files/Run/Run_WorldHooks.h"
#include "Files/Sprite/Sprite_Class.h"

#include <gtest/gtest.h>

namespace {
// A current room with an active and a deactivated instance showing sprite 3 and one showing 4.
struct RoomOfSprites {
    CRoom room;
    CInstance* active = nullptr;
    CInstance* deactivated = nullptr;
    CInstance* other = nullptr;

    RoomOfSprites()
    {
        Run_CurrentRoom = &room;
        active = Instance_Create(-1, 0, 0);
        deactivated = Instance_Create(-1, 0, 0);
        other = Instance_Create(-1, 0, 0);
        Room_UnlinkInstance(&room, deactivated);
        Room_AppendDeactivated(&room, deactivated);
        active->sprite_index = deactivated->sprite_index = 3;
        other->sprite_index = 4;
        for (CInstance* i : {active, deactivated, other}) i->flags &= ~INSTANCE_BBOX_DIRTY;
    }
    ~RoomOfSprites()
    {
        Room_ForgetInstances(&room);
        Run_CurrentRoom = nullptr;
    }
};
} // namespace

// A sprite changed at run time reaches the instances through the listener the frame installs;
// with the hooks reset, the sprite module tells no one.
TEST(WorldHooks, AReplacedSpriteGivesItsInstancesNewBoxesOnlyWhileTheFrameListens)
{
    RoomOfSprites r;
    Sprite_RefreshInstanceBBoxes(3);
    EXPECT_TRUE(r.active->flags & INSTANCE_BBOX_DIRTY);
    EXPECT_TRUE(r.deactivated->flags & INSTANCE_BBOX_DIRTY);
    EXPECT_FALSE(r.other->flags & INSTANCE_BBOX_DIRTY);

    Run_ResetWorldHooks();
    r.active->flags &= ~INSTANCE_BBOX_DIRTY;
    Sprite_RefreshInstanceBBoxes(3);
    EXPECT_FALSE(r.active->flags & INSTANCE_BBOX_DIRTY);
}

// The skeleton glue reaches the instances and the room through the table the frame fills: an
// old-generation game poses at the current room's speed while the frame listens, at 30 after the
// reset, when an instance's image speed and state read as the defaults too.
TEST(WorldHooks, TheSkeletonGlueSeesTheRoomAndItsInstancesOnlyWhileTheFrameListens)
{
    RoomOfSprites r;
    r.room.speed = 45;
    r.active->image_speed = 0;
    g_GameHeader.majorVersion = 1;
    EXPECT_EQ(Skeleton_FrameRate(nullptr), 45.0f);
    EXPECT_EQ(g_SkeletonInstanceHooks.imageSpeedOf(r.active), 0.0f);

    Run_ResetWorldHooks();
    EXPECT_EQ(Skeleton_FrameRate(nullptr), 30.0f);
    EXPECT_EQ(g_SkeletonInstanceHooks.imageSpeedOf(r.active), 1.0f);
    EXPECT_EQ(g_SkeletonInstanceHooks.stateOf(r.active), nullptr);
    g_GameHeader.majorVersion = 0;
}

// The compiler's @@GetInstance@@ resolves a numeric target through the world: -2 names other.
TEST(WorldHooks, GetInstanceOfOtherIsOther)
{
    InitFunctions_Internal();
    int id = -1;
    ASSERT_TRUE(BuiltinTable_Find("@@GetInstance@@", &id));
    KKObjectBase* self = KKObjectBase_Alloc(0, RVK_UNSET, OBJECT_KIND_STRUCT, false);
    KKObjectBase* other = KKObjectBase_Alloc(0, RVK_UNSET, OBJECT_KIND_STRUCT, false);
    RValue target(-2.0), result;
    BuiltinTable_CallByIndex(id, result, reinterpret_cast<CInstance*>(self), reinterpret_cast<CInstance*>(other), 1,
                             &target);
    EXPECT_EQ(result.obj, other);
}
