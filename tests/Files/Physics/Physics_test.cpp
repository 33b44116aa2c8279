// Worlds with bodies bound to instances: the step's sub-steps and write-back, collision events from
// contacts, body control, joints, particles and the debug drawing.
#include "Files/Code/Code_Error.h"
#include "Files/Graphics/Graphics_Draw.h"
#include "Files/Graphics_API/WinMetro/VertexBuilderM.h"
#include "Files/Physics/PhysicsFixture_Class.h"
#include "Files/IO/IniFile.h"
#include "Files/Path/Path_Class.h"
#include "Files/Path/Path_Main.h"
#include "Files/Physics/PhysicsWorld_Class.h"
#include "tests/Files/Run/CollisionKit.h"
#include "Win32/Startup_Builtins.h"
#include "Win32/Loader_Options.h"

#include <algorithm>

#include <cmath>
#include <cstring>

using namespace collisionkit;

namespace {

// These double as object indices, so their order has to match the list passed to Load in SetUp.
// The event tables use them to name the object to collide with.
enum { Box, Ground, Probe };
// Each event handler is given one of these codes, and Runs returns the codes of the handlers that
// ran. Comparing the lists shows which events fired and how often.
enum Code { kBoxHit = 1, kGroundHit, kProbeHit, kProbePathEnd };

// A scene of three objects in a room with a world at 0.1 metres per pixel. Box and Ground handle
// each other's collisions. Probe handles Box, but Box has no handler for Probe, which the sensor
// and category tests rely on.
class Physics : public Scene {
protected:
    void SetUp() override
    {
        ObjectSpec box, ground, probe;
        box.name = "Box";
        box.events = {{EVENT_COLLISION, Ground, kBoxHit}};
        ground.name = "Ground";
        ground.events = {{EVENT_COLLISION, Box, kGroundHit}};
        probe.name = "Probe";
        probe.events = {{EVENT_COLLISION, Box, kProbeHit}, {EVENT_OTHER, 8, kProbePathEnd}};
        Load({box, ground, probe});
        InitFunctions_Physics();   // the table is empty after each test
        room.speed = 30;
        world = new CPhysicsWorld(0.1f, 30);
        room.physicsWorld = world;
    }
    void TearDown() override
    {
        // The world goes first, while the room and its instances still exist, and before the scene
        // they belong to is taken down.
        Physics_DestroyRoomWorld(&room);
        Scene::TearDown();
    }

    // A box fixture of the half-extents (pixels) bound to a new instance at (x, y).
    CInstance* Body(int object, float x, float y, float hw, float hh, float density, bool sensor = false)
    {
        // The sizes arrive in pixels and are turned into metres for the shape. The first fixture
        // decides the body type: density 0 makes a static body and a positive density a dynamic
        // one. The definition is deleted right after binding, as the body does not need it any
        // more.
        CInstance* i = Make(object, x, y);
        CPhysicsFixture* d = PhysicsFixture_Create();
        d->SetBoxShape(hw * world->scale, hh * world->scale);
        d->density = density;
        d->sensor = sensor;
        // A new instance has no fixtures yet, so the first index has to be 0.
        EXPECT_EQ(world->BindFixture(d, i, 0, 0, false), 0);
        PhysicsFixture_Delete(d->id);
        return i;
    }
    double Builtin(const char* name, std::vector<RValue> args, CInstance* self = nullptr)
    {
        // Looks the function up in the table as a script call would, and passes the same instance
        // as self and other. A result that isn't a number comes back as -999, which none of the
        // tests expects.
        int index = -1;
        EXPECT_TRUE(BuiltinTable_Find(name, &index)) << name;
        RValue result;
        result.kind = RVK_UNDEFINED;
        BuiltinTable_CallByIndex(index, result, self, self, int(args.size()), args.data());
        return RValue_GetKind(&result) == RVK_NUMBER ? result.real : -999;
    }
    // The list is cleared first, so the result holds only the handlers of this frame. The false
    // tells the world that no paths are to be followed, so a test with path followers calls Update
    // itself.
    std::vector<int> Frame()
    {
        CodeRuns().clear();
        world->Update(room.speed, false);
        return Runs();
    }

    CPhysicsWorld* world = nullptr;
};

TEST_F(Physics, SubStepsFollowTheUpdateSpeedAndTheFrameRate)
{
    // Free fall from rest: each sub-step adds g dt to the speed, then moves by the speed.
    const float g = 10;
    // Two steps of 1/60 give speeds of g/60 and 2g/60, and so distances of g/3600 and 2g/3600,
    // 3g/3600 together. At 90 updates for 60 frames a frame is one and a half steps: g/8100 for
    // the first, then a speed of 1.5g/90 over half a step adds 0.75g/8100.
    const struct { int speed, rate; float fall; } cases[] = {
        {60, 30, 3 * g / 3600},                  // two steps of 1/60
        {30, 60, g / 3600},                      // one step of 1/60
        {90, 60, 1.75f * g / 8100},              // 1/90, then half of it
        {0, 30, 0},                              // no step, yet written back
    };
    for (const auto& c : cases) {
        CInstance* i = Body(Box, 100, 50, 4, 4, 1);
        world->updateSpeed = c.speed;
        room.speed = c.rate;
        // A value the simulation would not produce. If y comes back near 50, the body's position
        // was written to the instance, even in the case where no step is taken.
        i->y = -1;
        Frame();
        EXPECT_NEAR(i->y, 50 + c.fall / world->scale, 1e-3) << c.speed << "@" << c.rate;
        // Destroying only marks the instance. The next frame is what releases its body, and it
        // also keeps the fallen box out of the following case.
        Command_Destroy(i);
        Frame();
        EXPECT_EQ(i->physics, nullptr);
    }
    // A frame rate of 0 does nothing at all.
    CInstance* i = Body(Box, 100, 50, 4, 4, 1);
    i->y = -1;
    world->Update(0, false);
    EXPECT_EQ(i->y, -1);
}

TEST_F(Physics, RestingBoxRaisesOneCollisionEventPerInstancePerFrame)
{
    world->updateSpeed = 120;                   // four sub-steps a frame
    CInstance* box = Body(Box, 100, 80, 5, 5, 1);
    Body(Ground, 100, 100, 50, 5, 0);
    // The pair can only touch if the box's mask accepts the ground's category. Checking it first
    // separates a filter that blocks the contact from one that never happens.
    EXPECT_NE(world->categories[0].maskBits & world->categories[1].categoryBits, 0u);
    int framesWithContact = 0;
    // The box starts with its lower edge at 85, 10 pixels or 1 metre above the ground's top at 95.
    // Under gravity 10 that takes about 0.45 seconds, or 14 frames at 30 a second, and those early
    // frames run no events.
    for (int f = 0; f < 60; ++f) {
        const std::vector<int> runs = Frame();
        if (runs.empty()) continue;
        ++framesWithContact;
        // Two runs, one for each side of the pair, although the contact is seen in several of the
        // four sub-steps.
        ASSERT_EQ(runs.size(), 2u) << f;
        EXPECT_EQ(std::count(runs.begin(), runs.end(), kBoxHit), 1);
        EXPECT_EQ(std::count(runs.begin(), runs.end(), kGroundHit), 1);
    }
    EXPECT_GT(framesWithContact, 10);
    EXPECT_NEAR(box->y, 90, 0.5);               // resting on the ground's top edge
    EXPECT_EQ(world->GetCollisionPointCount(box), 0);   // outside an event
}

TEST_F(Physics, ManyRestingBoxesEachRaiseOneCollisionEventPerFrame)
{
    // More pairs than the contact index first holds, each pushed once per sub-step.
    world->updateSpeed = 120;
    constexpr int kCount = 50;
    Body(Ground, 400, 100, 400, 5, 0);
    // Each box is 10 wide and they stand 15 apart, so they don't touch one another. The last one
    // is at x 745, still above the ground that spans 0 to 800.
    for (int k = 0; k < kCount; ++k) Body(Box, 10 + 15.0f * float(k), 80, 5, 5, 1);
    int most = 0;
    for (int f = 0; f < 60; ++f) {
        const std::vector<int> runs = Frame();
        const auto boxHits = std::count(runs.begin(), runs.end(), kBoxHit);
        EXPECT_EQ(boxHits, std::count(runs.begin(), runs.end(), kGroundHit)) << f;
        EXPECT_LE(boxHits, kCount) << f;
        // The boxes need not all report in each frame, so the largest count is kept. It has to
        // reach 50 in at least one frame, and the check above keeps it from going past that.
        most = std::max(most, int(boxHits));
    }
    EXPECT_EQ(most, kCount);
}

TEST_F(Physics, SensorRaisesItsEventsOnlyWhenTheOverlapBegins)
{
    // Without gravity the two shapes stay overlapped from the first frame on. Any later event
    // would then be a repeat and not a new touch.
    world->SetGravity(0, 0);
    Body(Box, 100, 100, 10, 10, 1);
    Body(Probe, 105, 100, 10, 10, 0, true);
    // Only the probe's handler runs, as the box has none for probes. The sensor reports the
    // overlap without pushing the two apart.
    EXPECT_EQ(Frame(), (std::vector<int>{kProbeHit}));
    for (int f = 0; f < 3; ++f) EXPECT_TRUE(Frame().empty()) << f;
}

TEST_F(Physics, BodyControlAndTheWriteBack)
{
    world->SetGravity(0, 0);
    CInstance* i = Body(Box, 100, 100, 5, 5, 1);
    // A rotation of +90 physics degrees is drawn at -90.
    i->physics->SetRotation(90);
    Frame();
    EXPECT_NEAR(i->image_angle, -90, 1e-3);
    // A static body set moving becomes kinematic; a zero velocity leaves a static body static.
    CInstance* wall = Body(Ground, 300, 100, 5, 5, 0);
    wall->physics->SetLinearVelocity(0, 0);
    // The type is read after a zero velocity first and a real one second, since the switch to
    // kinematic cannot be seen the other way round.
    EXPECT_EQ(wall->physics->body->GetType(), b2_staticBody);
    wall->physics->SetLinearVelocity(3, 0);
    EXPECT_EQ(wall->physics->body->GetType(), b2_kinematicBody);
    Frame();
    // A speed of 3 metres per second over one frame of 1/30 second is 0.1 metres, which is 1 pixel
    // at this scale.
    EXPECT_NEAR(wall->x, 300 + 3 / 30.0 / world->scale, 1e-3);
    // Forces on static bodies do nothing; on dynamic ones they act for the whole frame only.
    const float before = wall->physics->body->GetLinearVelocity().x;
    Builtin("physics_apply_force", {RValue(300.0), RValue(100.0), RValue(100.0), RValue(0.0)}, wall);
    Frame();
    EXPECT_EQ(wall->physics->body->GetLinearVelocity().x, before);
    // With two sub-steps a frame, a force applied in only the first one would give half the
    // expected speed.
    world->updateSpeed = 60;
    Builtin("physics_apply_force", {RValue(100.0), RValue(100.0), RValue(1.0), RValue(0.0)}, i);
    Frame();
    const float mass = i->physics->body->GetMass();
    // A force of 1 through the middle of the body, for two steps of 1/60, gives 2 / 60 divided by
    // the mass. The next frame leaves the speed as it is, so the force was dropped when its frame
    // ended.
    EXPECT_NEAR(i->physics->body->GetLinearVelocity().x, 1 / mass * (2 / 60.0f), 1e-5);
    Frame();
    EXPECT_NEAR(i->physics->body->GetLinearVelocity().x, 1 / mass * (2 / 60.0f), 1e-5);
    // The overlap test places the caller's shapes at a trial point.
    EXPECT_EQ(Builtin("physics_test_overlap", {RValue(200.0), RValue(100.0), RValue(0.0), RValue(double(wall->id))}, i), 0);
    // The caller's box is tried at the wall's current position, read back after it has moved, and
    // there it overlaps. At x 200 it would span 195 to 205, far from the wall.
    EXPECT_EQ(Builtin("physics_test_overlap", {RValue(double(wall->x)), RValue(100.0), RValue(0.0), RValue(double(wall->id))}, i), 1);
}

TEST_F(Physics, FixtureIndicesAndCategories)
{
    CInstance* i = Body(Box, 100, 100, 5, 5, 0);
    CPhysicsFixture* d = PhysicsFixture_Create();
    d->SetCircleShape(0.5f);
    d->density = 1;
    EXPECT_EQ(world->BindFixture(d, i, 0, 0, false), 1);
    // One definition can be bound more than once, and each binding gives a new fixture with the
    // next index.
    EXPECT_EQ(world->BindFixture(d, i, 0, 0, false), 2);
    EXPECT_EQ(i->physics->body->GetType(), b2_staticBody);   // the type is fixed by the first fixture
    // Removing works once per index, and the index is not handed out again: the next binding gets
    // 3, not 1. A script that still holds the old index then reads a friction of 0 and not some
    // other fixture's value.
    EXPECT_TRUE(i->physics->RemoveFixture(1));
    EXPECT_FALSE(i->physics->RemoveFixture(1));
    EXPECT_EQ(world->BindFixture(d, i, 0, 0, false), 3);
    EXPECT_EQ(i->physics->GetFriction(1), 0);
    // A probe only collides with boxes: its mask has the box category and the box's has the probe's.
    CInstance* p = Body(Probe, 0, 0, 1, 1, 1);
    // Read after both bodies exist, because binding the probe is what adds its category to the
    // box's mask. Box has no handler for Probe, yet its mask needs the bit, since both sides must
    // accept the other for a contact.
    const PhysicsCategorySlot& box = world->categories[i->physics->categoryIndex];
    const PhysicsCategorySlot& probe = world->categories[p->physics->categoryIndex];
    EXPECT_EQ(probe.maskBits, box.categoryBits);
    EXPECT_NE(box.maskBits & probe.categoryBits, 0u);
    // Fixture 0 was bound before the probe existed. Its filter has to follow the changed mask, or
    // the older box would go on ignoring probes.
    EXPECT_EQ(Physics_FilterOf(i->physics->Fixture(0))->maskBits, box.maskBits);   // refreshed
    PhysicsFixture_Delete(d->id);
}

TEST_F(Physics, PolygonPointsMustBeConvexAndClockwise)
{
    // failsAt is the index of the first point refused, or -1 if the whole outline is accepted. The
    // second outline runs the wrong way round, which shows only at its third point, as two points
    // have no turn. The last one is a straight line: its points are accepted until the ninth, one
    // more than the eight a polygon may have.
    const struct { std::vector<std::pair<float, float>> points; int failsAt; } cases[] = {
        {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, -1},
        {{{0, 0}, {0, 10}, {10, 10}, {10, 0}}, 2},
        {{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}, {8, 0}}, 8},
    };
    for (const auto& c : cases) {
        const int id = int(Builtin("physics_fixture_create", {}));
        Builtin("physics_fixture_set_polygon_shape", {RValue(double(id))});
        int failed = -1;
        for (size_t k = 0; k < c.points.size() && failed < 0; ++k) {
            // Cleared before each point, so a message found afterwards belongs to that point. The
            // loop then stops at the first refusal.
            Error_ClearLast();
            Builtin("physics_fixture_add_point", {RValue(double(id)), RValue(c.points[k].first), RValue(c.points[k].second)});
            if (Error_LastMessage() && *Error_LastMessage()) failed = int(k);
        }
        EXPECT_EQ(failed, c.failsAt);
        Builtin("physics_fixture_delete", {RValue(double(id))});
    }
}

TEST_F(Physics, JointsKeepTheirLimitsAndIds)
{
    CInstance* anchor = Body(Ground, 100, 100, 2, 2, 0);
    CInstance* arm = Body(Box, 150, 100, 20, 2, 1);
    auto id = [](CInstance* i) { return RValue(double(i->id)); };
    // The arm is pinned to the anchor at (100,100) and limited to 30 degrees either way. Its
    // weight lies to the right of the pin, so gravity turns it down until the limit holds it.
    const double hinge = Builtin("physics_joint_revolute_create",
                                 {id(anchor), id(arm), RValue(100.0), RValue(100.0), RValue(-30.0), RValue(30.0), RValue(true),
                                  RValue(0.0), RValue(0.0), RValue(false), RValue(false)});
    ASSERT_GT(hinge, 0);
    for (int f = 0; f < 90; ++f) Frame();
    // Value 8 reads the joint's angle in radians, about 0.52 at the limit. Value 20 reads the
    // limit back in degrees, as it was given.
    const double angle = Builtin("physics_joint_get_value", {RValue(hinge), RValue(8.0)});
    EXPECT_NEAR(angle, 30 * kPhysicsPi / 180, 0.02);   // hangs at the limit, not down
    EXPECT_NEAR(Builtin("physics_joint_get_value", {RValue(hinge), RValue(20.0)}), 30, 1e-3);

    const double rod = Builtin("physics_joint_distance_create",
                               {id(anchor), id(arm), RValue(100.0), RValue(100.0), RValue(200.0), RValue(100.0), RValue(false)});
    // Ids are handed out in sequence across the joint types, so the second joint gets the hinge's
    // id plus one.
    EXPECT_EQ(rod, hinge + 1);
    EXPECT_NEAR(Builtin("physics_joint_get_value", {RValue(rod), RValue(15.0)}), 100, 1e-3);
    // The value is set in metres but read back in pixels: 5 / 0.1 = 50. Value 7 has no meaning for
    // this joint and gives 0.
    Builtin("physics_joint_set_value", {RValue(rod), RValue(15.0), RValue(5.0)});
    EXPECT_NEAR(Builtin("physics_joint_get_value", {RValue(rod), RValue(15.0)}), 50, 1e-3);
    EXPECT_EQ(Builtin("physics_joint_get_value", {RValue(rod), RValue(7.0)}), 0);
    // A gear needs two revolute or prismatic joints.
    EXPECT_EQ(Builtin("physics_joint_gear_create", {id(anchor), id(arm), RValue(hinge), RValue(rod), RValue(1.0)}), -1);
    // A rope stays a rope: its maximum reads back in pixels.
    const double rope = Builtin("physics_joint_rope_create", {id(anchor), id(arm), RValue(100.0), RValue(100.0), RValue(150.0),
                                                              RValue(100.0), RValue(80.0), RValue(false)});
    EXPECT_NEAR(Builtin("physics_joint_get_value", {RValue(rope), RValue(22.0)}), 80, 1e-3);
    Builtin("physics_joint_delete", {RValue(rod)});
    // An id whose joint is gone finds nothing, so a script that kept it gets no stale joint. The
    // hinge and the rope stay until the arm they hold is released.
    EXPECT_EQ(PhysicsJoint_Find(int(rod)), nullptr);
    // Destroying an instance takes its joints along.
    Physics_ReleaseInstance(arm);
    EXPECT_EQ(PhysicsJoint_Find(int(hinge)), nullptr);
    EXPECT_EQ(PhysicsJoint_Find(int(rope)), nullptr);
}

TEST_F(Physics, ParticleGroupsKeepTheirCountsAndFallOntoTheGround)
{
    Body(Ground, 100, 200, 400, 5, 0);         // wide: the particles spread as they land
    // The radius has to be set before the groups are made. It is given in pixels and here also
    // decides how many particles fill the box.
    Builtin("physics_particle_set_radius", {RValue(2.0)});
    Builtin("physics_particle_group_begin", {RValue(0.0), RValue(0.0), RValue(100.0), RValue(100.0), RValue(90.0), RValue(0.0),
                                            RValue(0.0), RValue(0.0), RValue(0xFFu * 1.0), RValue(0.5), RValue(1.0), RValue(3.0)});
    Builtin("physics_particle_group_box", {RValue(10.0), RValue(10.0), RValue(0.0)});
    // Ending the group creates it from the settings and shapes collected since the begin call, and
    // returns its index. They are kept, so a second end makes another group of the same size at
    // index 1.
    EXPECT_EQ(Builtin("physics_particle_group_end", {}), 0);
    EXPECT_EQ(Builtin("physics_particle_group_end", {}), 1);
    const double count = Builtin("physics_particle_group_count", {RValue(0.0)});
    EXPECT_GT(count, 10);
    EXPECT_EQ(Builtin("physics_particle_group_count", {RValue(1.0)}), count);
    // The angle was given as 90 and reads back as -90, the same change of sign as between a body's
    // rotation and image_angle.
    EXPECT_NEAR(Builtin("physics_particle_group_get_angle", {RValue(0.0)}), -90, 1e-3);
    // The alpha of 0.5 becomes 127.5 out of 255 and loses its fraction.
    EXPECT_EQ(world->particles[0].colour[3], 127);
    const double top = Builtin("physics_particle_group_get_centre_y", {RValue(0.0)});
    for (int f = 0; f < 90; ++f) Frame();
    EXPECT_EQ(Builtin("physics_particle_group_count", {RValue(0.0)}), count);
    EXPECT_GT(Builtin("physics_particle_group_get_centre_y", {RValue(0.0)}), top + 50);
    for (const PhysicsParticle& p : world->particles) EXPECT_LE(p.position.y / world->scale, 195.5f);   // above the ground
    // Joining empties the second slot, which the next group takes again.
    Builtin("physics_particle_group_join", {RValue(0.0), RValue(1.0)});
    EXPECT_EQ(Builtin("physics_particle_group_count", {RValue(0.0)}), 2 * count);
    EXPECT_EQ(Builtin("physics_particle_group_count", {RValue(1.0)}), 0);
    EXPECT_EQ(Builtin("physics_particle_group_end", {}), 1);
    Builtin("physics_particle_group_delete", {RValue(1.0)});
    // The count is read after a frame has run, so that the deleted group's particles are gone. The
    // joined group keeps its own.
    Frame();
    EXPECT_EQ(Builtin("physics_particle_count", {}), 2 * count);
}

TEST_F(Physics, ParticlesPushEachOtherApartIntoAStack)
{
    Body(Ground, 100, 200, 100, 5, 0);          // its top at y 195
    Builtin("physics_particle_set_radius", {RValue(2.0)});
    // Four particles dropped one pixel apart: without pressure they would all come to rest at 193.
    for (int k = 0; k < 4; ++k)
        Builtin("physics_particle_create", {RValue(0.0), RValue(100.0), RValue(150.0 + k), RValue(0.0), RValue(0.0),
                                            RValue(0.0), RValue(1.0), RValue(0.0)});
    // Five seconds at 30 frames a second, enough for the particles to land, push apart and come to
    // rest.
    for (int f = 0; f < 150; ++f) Frame();
    std::vector<float> ys;
    for (const PhysicsParticle& p : world->particles) {
        EXPECT_FLOAT_EQ(p.position.x / world->scale, 100);   // pushed straight up and down only
        ys.push_back(p.position.y / world->scale);
    }
    // The order in the world's list says nothing about height. Sorting by y puts the lowest
    // particle last, and its centre rests one radius of 2 above the ground's top: 195 - 2 = 193.
    std::sort(ys.begin(), ys.end());
    ASSERT_EQ(ys.size(), 4u);
    EXPECT_NEAR(ys[3], 193, 0.5);                // the lowest rests on the ground
    // Pressure is soft and lets the particles sink into each other a little, so the gap only has
    // to be above 2.5 and not the full diameter.
    for (int k = 0; k < 3; ++k) EXPECT_GT(ys[size_t(k) + 1] - ys[size_t(k)], 2.5f) << k;   // diameter 4
    // Settled: what is left is about the speed one step of gravity gives (10 px/s at 30 steps).
    for (const PhysicsParticle& p : world->particles) EXPECT_LT(std::fabs(p.velocity.y / world->scale), 10.0f);
}

TEST_F(Physics, PathFollowersMoveTheirStillBodiesEvenWhilePaused)
{
    const int path = Path_Add();
    Path_Data(path)->AddPoint(0, 50, 100);
    Path_Data(path)->AddPoint(100, 50, 100);
    Path_Data(path)->SetClosed(false);
    CInstance* rider = Body(Probe, 0, 50, 5, 5, 0);          // static: the path moves it
    CInstance* faller = Body(Box, 200, 0, 5, 5, 1);
    EXPECT_FALSE(Physics_AnyPath(&room));
    // 40 is the distance per frame. The path runs 100 pixels from x 0, so the rider reaches 40,
    // then 80, then the end.
    rider->StartPath(path, 40, 1, 0, false, 0);
    ASSERT_TRUE(Physics_AnyPath(&room));
    world->paused = true;
    // Frame tells the world to follow no paths, so nothing moves and no events run. The next call
    // passes true and moves the rider in spite of the pause.
    EXPECT_TRUE(Frame().empty());
    world->Update(room.speed, true);
    EXPECT_NEAR(rider->x, 40, 1e-3);
    EXPECT_NEAR(rider->physics->body->GetPosition().x / world->scale, 40, 1e-3);
    EXPECT_EQ(faller->y, 0);                     // paused: the simulation holds still
    world->paused = false;
    CodeRuns().clear();
    // Asked again on each pass, since a rider that reaches the end stops following. The three
    // frames go past the end, and the count below shows that its event still runs only once.
    for (int f = 0; f < 3; ++f) world->Update(room.speed, Physics_AnyPath(&room));
    EXPECT_NEAR(rider->physics->body->GetPosition().x / world->scale, 100, 1e-3);
    EXPECT_NEAR(rider->x, 100, 1e-3);
    const std::vector<int> runs = Runs();
    EXPECT_EQ(std::count(runs.begin(), runs.end(), int(kProbePathEnd)), 1);
    EXPECT_GT(faller->y, 0);
    // A frame rate of 0 does nothing, not even the path step.
    rider->StartPath(path, 40, 1, 0, false, 0);
    world->Update(0, true);
    EXPECT_NEAR(rider->physics->body->GetPosition().x / world->scale, 100, 1e-3);
}

TEST_F(Physics, TheDebugOptionReportsFailedChecksAsRuntimeErrors)
{
    Error_ClearLast();
    // The option is not read yet, so a failed check must leave the last error empty.
    Physics_Assert(false, L"quiet before");
    EXPECT_STREQ(Error_LastMessage(), "");
    IniFile ini;
    ini.OpenFromString("[DEFAULT]\nDebug=1\n");
    ReadOptionsIni(&ini);
    Physics_Assert(true, L"passed");
    EXPECT_STREQ(Error_LastMessage(), "");
    Physics_Assert(false, L"b2IsValid(value)");
    // The message is the failed expression followed by a space.
    EXPECT_STREQ(Error_LastMessage(), "b2IsValid(value) ");
}

TEST_F(Physics, WorldDebugDrawingOutlinesTheShapesInPixels)
{
    world->SetGravity(0, 0);
    Body(Ground, 100, 50, 10, 5, 0);
    std::vector<VertexBatchRecord> batches;
    // Captured batches are recorded when the builder flushes, so each draw is followed by a flush
    // before the list is read. Capture is switched off again before the local list goes out of
    // scope.
    VertexBuilder_SetCapture(&batches);
    // Flag 16 on its own draws nothing for this scene, while flag 1 below draws the shapes.
    Builtin("physics_world_draw_debug", {RValue(16.0)});
    VertexBuilder_Flush();
    EXPECT_TRUE(batches.empty());
    Builtin("physics_world_draw_debug", {RValue(1.0)});
    VertexBuilder_Flush();
    VertexBuilder_SetCapture(nullptr);
    // A static box is drawn filled: two triangles spanning its corners, in the library's colour.
    float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f;
    uint32_t colour = 0;
    int vertices = 0;
    for (const VertexBatchRecord& b : batches)
        for (int k = 0; k < b.count; ++k) {
            SVertex v;
            // A batch holds one of two vertex layouts of different size, so the format decides
            // both the stride and the type to copy. The copy avoids reading a struct from bytes
            // that may not be aligned for it.
            if (b.formatId == VF_COLOUR) {
                SColourVertex c;
                std::memcpy(&c, &b.bytes[size_t(k) * sizeof c], sizeof c);
                v.x = c.x, v.y = c.y, v.colour = c.colour;
            } else {
                std::memcpy(&v, &b.bytes[size_t(k) * sizeof v], sizeof v);
            }
            minX = std::min(minX, v.x), maxX = std::max(maxX, v.x);
            minY = std::min(minY, v.y), maxY = std::max(maxY, v.y);
            colour = v.colour;
            ++vertices;
        }
    EXPECT_EQ(vertices, 6);
    // The box spans (90, 45)-(110, 55); filled triangles land one pixel down and right.
    EXPECT_NEAR(minX, 91, 1e-3);
    EXPECT_NEAR(maxX, 111, 1e-3);
    EXPECT_NEAR(minY, 46, 1e-3);
    EXPECT_NEAR(maxY, 56, 1e-3);
    EXPECT_EQ(colour & 0xFFFFFF, Physics_DebugColour(b2Color(0.5f, 0.9f, 0.5f)));
    // Channels of 0.5 give 128; a full channel, 256, keeps its low 8 bits: 0.
    EXPECT_EQ(Physics_DebugColour(b2Color(0.5f, 0, 1)), 0x000080u);
    // Each channel is multiplied by 256 and loses its fraction: 0.99 gives 253, or 0xFD, and 0.25
    // gives 64, or 0x40. Red is the low byte.
    EXPECT_EQ(Physics_DebugColour(b2Color(0.99f, 0.25f, 0)), 0x0040FDu);
}

// The vertices of captured batches of the default 2D format.
std::vector<SVertex> Vertices(const std::vector<VertexBatchRecord>& batches)
{
    std::vector<SVertex> out;
    for (const VertexBatchRecord& b : batches)
        for (int k = 0; k < b.count && b.formatId == VF_DEFAULT_2D; ++k) {
            SVertex v;
            std::memcpy(&v, &b.bytes[size_t(k) * sizeof v], sizeof v);
            out.push_back(v);
        }
    return out;
}

TEST_F(Physics, ParticlesDrawAsBatchedQuadsOfTheirSelection)
{
    const int sprite = MakeSprite(4, 2, [](int, int, int) { return kOpaque; }, 4);
    Sprite_GetByIndex(sprite)->xOrigin = 1;
    // Puts particles straight into the world's list, with no group or simulation step, so the
    // positions and flags are exactly those the drawing will see.
    auto particle = [&](float x, float y, uint32_t flags, int64_t category) {
        PhysicsParticle p;
        p.position = b2Vec2(x * world->scale, y * world->scale);
        p.flags = flags;
        p.userData = category;
        p.colour[0] = 10, p.colour[1] = 20, p.colour[2] = 30, p.colour[3] = 128;
        world->particles.push_back(p);
    };
    particle(10, 20, 0, 0);
    particle(30, 40, 4, 7);
    particle(50, 60, 8, 7);
    std::vector<VertexBatchRecord> batches;
    auto draw = [&](std::vector<RValue> args) {
        batches.clear();
        VertexBuilder_SetCapture(&batches);
        // The plain call has 4 arguments and the extended one 9, so the count tells which is
        // meant. It is read before the list is moved into the call.
        const char* name = args.size() == 4 ? "physics_particle_draw" : "physics_particle_draw_ext";
        Builtin(name, std::move(args));
        VertexBuilder_Flush();
        VertexBuilder_SetCapture(nullptr);
        return Vertices(batches);
    };
    // A particle is drawn if it has no flag outside the mask, and a category other than 0 must
    // match as well. Mask 4 takes the particles with flags 0 and 4, mask 12 takes all three,
    // category 7 leaves two of them, and category 3 leaves none.
    const struct { double mask, category; size_t quads; } cases[] = {{0, 0, 1}, {4, 0, 2}, {12, 0, 3}, {12, 7, 2}, {4, 3, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(draw({RValue(c.mask), RValue(c.category), RValue(double(sprite)), RValue(0.0)}).size(), 6 * c.quads)
            << c.mask << " " << c.category;
    // One quad: the frame around the particle less the origin, in the particle's own colour.
    std::vector<SVertex> v = draw({RValue(0.0), RValue(0.0), RValue(double(sprite)), RValue(-1.0)});
    ASSERT_EQ(v.size(), 6u);
    // The particle is at (10,20) and the origin is (1,0), so the 4 by 2 frame starts at (9,20) and
    // ends at (13,22). Vertices 0 and 2 are opposite corners, which the second triangle uses
    // again.
    EXPECT_NEAR(v[0].x, 9, 1e-4);
    EXPECT_NEAR(v[0].y, 20, 1e-4);
    EXPECT_NEAR(v[2].x, 13, 1e-4);
    EXPECT_NEAR(v[2].y, 22, 1e-4);
    // From the top byte down this is alpha 128, blue 30, green 20 and red 10.
    EXPECT_EQ(v[0].colour, 0x801E140Au);
    EXPECT_EQ(v[3].x, v[2].x);
    EXPECT_EQ(v[5].x, v[0].x);
    // Extended: scaled and turned by 90 degrees (anticlockwise on screen), one colour for all.
    v = draw({RValue(0.0), RValue(0.0), RValue(double(sprite)), RValue(0.0), RValue(2.0), RValue(1.0), RValue(90.0),
              RValue(double(0x00FF00)), RValue(2.0)});
    ASSERT_EQ(v.size(), 6u);
    // An alpha of 2 is limited to full, 0xFF, and one of -1 further down to 0. The particle's own
    // colour is not used here.
    EXPECT_EQ(v[0].colour, 0xFF00FF00u);
    // Corner (dx0, dy0) = (-2, 0) turns onto (0, 2): (px + dy, py - dx).
    EXPECT_NEAR(v[0].x, 10, 1e-4);
    EXPECT_NEAR(v[0].y, 22, 1e-4);
    v = draw({RValue(0.0), RValue(0.0), RValue(double(sprite)), RValue(0.0), RValue(1.0), RValue(1.0), RValue(0.05),
              RValue(0.0), RValue(-1.0)});
    ASSERT_EQ(v.size(), 6u);
    EXPECT_EQ(v[0].x, 9);   // below a thousandth of a radian: not turned
    EXPECT_EQ(v[0].colour >> 24, 0u);

    // Many particles go to the batcher in requests of 2,730.
    world->particles.clear();
    for (int k = 0; k < 3000; ++k) particle(float(k % 100), float(k / 100), 0, 0);
    // The counters are reset so that they cover this draw alone. 3000 particles split into 2,730
    // and 270, which makes two requests.
    VertexBuilder_Stats() = {};
    EXPECT_EQ(draw({RValue(0.0), RValue(0.0), RValue(double(sprite)), RValue(0.0)}).size(), 6u * 3000);
    EXPECT_EQ(VertexBuilder_Stats().allocations, 2);
}

TEST_F(Physics, BodyDebugDrawingOutlinesTheInstancesShapesInTheDrawingColour)
{
    world->SetGravity(0, 0);
    CInstance* box = Body(Ground, 100, 50, 10, 5, 0);
    CInstance* loose = Make(Probe, 0, 0);
    std::vector<VertexBatchRecord> batches;
    VertexBuilder_SetCapture(&batches);
    GR_Draw_SetColour(0x123456);
    Builtin("physics_draw_debug", {}, loose);   // no body: nothing
    VertexBuilder_Flush();
    EXPECT_TRUE(batches.empty());
    Builtin("physics_draw_debug", {}, box);
    VertexBuilder_Flush();
    VertexBuilder_SetCapture(nullptr);
    float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f;
    int vertices = 0;
    for (const VertexBatchRecord& b : batches)
        for (int k = 0; k < b.count; ++k) {
            float x, y;
            uint32_t colour;
            if (b.formatId == VF_COLOUR) {
                SColourVertex c;
                std::memcpy(&c, &b.bytes[size_t(k) * sizeof c], sizeof c);
                x = c.x, y = c.y, colour = c.colour;
            } else {
                SVertex v;
                std::memcpy(&v, &b.bytes[size_t(k) * sizeof v], sizeof v);
                x = v.x, y = v.y, colour = v.colour;
            }
            // Checked on each vertex, so no line of the outline keeps the library's own colour.
            EXPECT_EQ(colour & 0xFFFFFF, 0x123456u);
            minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y), maxY = std::max(maxY, y);
            ++vertices;
        }
    EXPECT_GT(vertices, 0);
    // The tolerance of one pixel allows for the shift that the drawing may give to lines or filled
    // shapes. The vertex count above makes sure there was something to measure.
    EXPECT_NEAR(minX, 90, 1.01);
    EXPECT_NEAR(maxX, 110, 1.01);
    EXPECT_NEAR(minY, 45, 1.01);
    EXPECT_NEAR(maxY, 55, 1.01);
}

TEST_F(Physics, InstancesOfPhysicsObjectsGetBodiesFromTheirObjectData)
{
    CObject* o = Object_Find(Probe);
    // The object is changed before the instance is made, because the body is built from the
    // object's data while the instance is created. The flag is cleared again at the end.
    o->usesPhysics = true;
    o->collisionShape = 0;                      // circle: centre (4, 4), radius 3
    o->vertexCount = 2;
    // For a circle the first vertex is the centre and the x of the second is the radius, both in
    // pixels.
    o->physicsVertices = new ObjectPhysicsVertex[2]{{4, 4}, {3, 0}};
    o->density = 1;
    o->spriteIndex = SolidSprite(8, 8);
    CInstance* i = Make(Probe, 50, 60);
    ASSERT_NE(i->physics, nullptr);
    const b2Shape* shape = i->physics->body->GetFixtureList()->GetShape();
    EXPECT_NEAR(shape->m_radius, 3 * world->scale, 1e-6);
    // The instance's origin lies (-4, -4) from the body: the body sits at the circle's centre.
    EXPECT_NEAR(i->physics->body->GetPosition().x / world->scale, 54, 1e-4);
    Frame();
    // Writing back takes off the offset between body and instance, so x returns to 50 and does not
    // become the body's 54.
    EXPECT_NEAR(i->x, 50, 1e-3);
    // An even scale of 2 doubles the radius from 3 to 6. Scales of 2 and 1 would make an ellipse,
    // which a circle shape can't hold, so the instance is left without a body and an error names
    // the object.
    const struct { float xscale, yscale; double radius; bool body; } scales[] = {{2, 2, 6, true}, {2, 1, 0, false}};
    for (const auto& c : scales) {
        i->image_xscale = c.xscale;
        i->image_yscale = c.yscale;
        Physics_RecreateInstanceBody(i, &room);
        ASSERT_EQ(i->physics != nullptr, c.body) << c.xscale;
        if (c.body) {
            EXPECT_NEAR(i->physics->body->GetFixtureList()->GetShape()->m_radius / world->scale, c.radius, 1e-4);
        }
    }
    EXPECT_STREQ(Error_LastMessage(), "Image scale for physics object using circle collision should not vary across axes: Probe\n");
    // Without a sprite no body is made.
    o->spriteIndex = -1;
    EXPECT_EQ(Make(Probe, 0, 0)->physics, nullptr);
    o->usesPhysics = false;
}

TEST_F(Physics, BuiltinsWithoutAWorldRaise)
{
    Physics_DestroyRoomWorld(&room);
    // The fixture's pointer would otherwise still point to the destroyed world.
    world = nullptr;
    // The texts are compared in full because they follow no single pattern: the gravity message
    // has no function name in front, and physics_particle_get_data reports itself as
    // physics_particle_data().
    const struct { const char* name; const char* message; } cases[] = {
        {"physics_world_gravity", "The current room does not have a physics world representation"},
        {"physics_pause_enable", "physics_pause_enable() The current room does not have a physics world representation"},
        {"physics_particle_count", "physics_particle_count() The current room does not have a physics world representation"},
        {"physics_particle_get_data", "physics_particle_data() The current room does not have a physics world representation"},
    };
    for (const auto& c : cases) {
        Error_ClearLast();
        Builtin(c.name, {RValue(0.0), RValue(0.0)});
        EXPECT_STREQ(Error_LastMessage(), c.message) << c.name;
    }
    Builtin("physics_world_create", {RValue(0.5)});
    ASSERT_NE(Physics_RoomWorld(&room), nullptr);
    EXPECT_EQ(Physics_RoomWorld(&room)->scale, 0.5f);
    // The new world belongs to the room, so TearDown destroys it like the first one.
    world = Physics_RoomWorld(&room);
}

} // namespace
