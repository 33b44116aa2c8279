// A room's world follows the room: made from its data, copied settings-only with the room, and
// gone with it, taking the bodies of its instances along.
#include "Files/Physics/PhysicsFixture_Class.h"
#include "Files/Physics/PhysicsWorld_Class.h"
#include "tests/Files/Run/RoomTestKit.h"

using namespace roomtest;

namespace {

const char* const kManifest = R"({
  "objects": [{"name": "obj_crate"}],
  "rooms": [{"name": "rm_world", "speed": 40,
             "physics": {"world": true, "gravity": [0, 20], "pixels_to_metres": 0.05}},
            {"name": "rm_plain", "speed": 30}]
})";

class RoomWorld : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(LoadManifest(kManifest)); }
    void TearDown() override { Run_CurrentRoom = nullptr; }
};

TEST_F(RoomWorld, LoadingCopyingAndDestroyingTheRoomCarryTheWorld)
{
    const CPhysicsWorld* loaded = Physics_RoomWorld(Room_Data(0));
    ASSERT_NE(loaded, nullptr);
    EXPECT_FLOAT_EQ(loaded->scale, 0.05f);
    EXPECT_EQ(loaded->updateSpeed, 40);
    EXPECT_EQ(loaded->world->GetGravity(), b2Vec2(0, 20));
    EXPECT_EQ(Physics_RoomWorld(Room_Data(1)), nullptr);

    auto* live = new CRoom;
    EnterRoom(live, 0);
    CPhysicsWorld* world = Physics_RoomWorld(live);
    ASSERT_NE(world, nullptr);
    ASSERT_NE(world, loaded);
    world->iterations = 4;
    world->paused = true;
    CInstance* crate = Instance_Create(0, 10, 20);
    CPhysicsFixture* d = PhysicsFixture_Create();
    d->SetBoxShape(0.5f, 0.5f);
    d->density = 1;
    world->BindFixture(d, crate, 0, 0, false);
    PhysicsFixture_Delete(d->id);
    ASSERT_NE(crate->physics, nullptr);

    // A copy of the live room: the settings and gravity, not the bodies or the pause.
    CRoom copy;
    copy.Assign(live, true, false);
    const CPhysicsWorld* copied = Physics_RoomWorld(&copy);
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->iterations, 4);
    EXPECT_EQ(copied->updateSpeed, 40);
    EXPECT_FLOAT_EQ(copied->scale, 0.05f);
    EXPECT_EQ(copied->world->GetGravity(), b2Vec2(0, 20));
    EXPECT_EQ(copied->world->GetBodyCount(), 0);
    EXPECT_FALSE(copied->paused);
    // Copying a room without a world over it leaves none behind after a reset.
    copy.Assign(Room_Data(1), true, false);
    EXPECT_EQ(Physics_RoomWorld(&copy), nullptr);

    // The room goes: the instance that outlives it keeps no body of the dead world.
    Run_CurrentRoom = nullptr;
    Room_ForgetInstances(live);
    delete live;
    EXPECT_EQ(crate->physics, nullptr);
    Instance_Release(crate);
}

} // namespace
