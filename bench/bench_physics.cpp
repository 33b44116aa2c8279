// A thousand boxes settling onto a floor for 600 frames: our world step (sub-steps, write-back to
// the instances, the contact records and their dispatch) against the same scene stepped on the
// rigid-body library directly.
#include "Files/Physics/PhysicsFixture_Class.h"
#include "Files/Physics/PhysicsWorld_Class.h"
#include "Files/Run/Room_Class.h"
#include "Files/Run/Run_Context.h"
#include "Files/Run/Run_Instance.h"
#include "bench/bench_main.h"

#include <benchmark/benchmark.h>

namespace {

// Times the building and stepping of one pile of boxes in two ways. BM_Ours goes through a room,
// instances and fixture objects, and undoes that global state with the clock paused after each
// run; BM_Library keeps everything in one local b2World. Both take start positions from BoxX and
// BoxY, so a change to the layout reaches both.
constexpr int kBoxes = 1000, kFrames = 600, kColumns = 40;
constexpr float kScale = 0.1f;                  // metres per pixel

// Box k of the stack, in pixels.
float BoxX(int k) { return 100.0f + float(k % kColumns) * 12.0f; }
// Rows climb as k grows, since y points down: box 41 starts at (112, 388), box 999 in row 24 at y
// 112. The 12-pixel pitch leaves 2 pixels between 10-pixel boxes, and the lowest row starts 10
// pixels above the floor's top edge at 415.
float BoxY(int k) { return 400.0f - float(k / kColumns) * 12.0f; }

void BM_Ours(benchmark::State& state)
{
    for (auto _ : state) {
        CRoom room;
        room.speed = 60;
        Run_CurrentRoom = &room;
        auto* world = new CPhysicsWorld(kScale, 60);
        room.physicsWorld = world;
        CPhysicsFixture* floor = PhysicsFixture_Create();
        floor->SetBoxShape(300 * kScale, 5 * kScale);
        CPhysicsFixture* box = PhysicsFixture_Create();
        box->SetBoxShape(5 * kScale, 5 * kScale);
        box->density = 1;
        world->BindFixture(floor, Instance_Create(-1, 340, 420), 0, 0, false);
        for (int k = 0; k < kBoxes; ++k) world->BindFixture(box, Instance_Create(-1, BoxX(k), BoxY(k)), 0, 0, false);
        // Without object types there are no collision pairs; open every filter as the library's default.
        for (b2Body* b = world->world->GetBodyList(); b; b = b->GetNext())
            for (b2Fixture* f = b->GetFixtureList(); f; f = f->GetNext()) {
                *Physics_FilterOf(f) = PhysicsFilter{};
                // Box2D applies a changed filter to contacts that already exist only after a
                // refilter.
                f->Refilter();
            }
        for (int frame = 0; frame < kFrames; ++frame) world->Update(60, false);
        benchmark::DoNotOptimize(world->world->GetBodyList()->GetPosition());
        state.PauseTiming();
        for (CInstance* i = room.activeHead; i;) {
            // Read before i is removed, as its link can't be relied on afterwards.
            CInstance* next = i->next;
            Physics_ReleaseInstance(i);
            Instance_Remove(i);
            i = next;
        }
        Physics_DestroyRoomWorld(&room);
        PhysicsFixture_Delete(floor->id);
        PhysicsFixture_Delete(box->id);
        // The room is a local of this iteration, so the global must not outlive it.
        Run_CurrentRoom = nullptr;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Ours)->Name("physics_1000/ours")->Unit(benchmark::kMillisecond);

void BM_Library(benchmark::State& state)
{
    for (auto _ : state) {
        b2World world(b2Vec2(0, 10));
        b2BodyDef floorDef;
        // Box2D gets metres: 340 pixels become 34 and 420 become 42. A body definition is static
        // unless told otherwise, which keeps the floor in place.
        floorDef.position.Set(340 * kScale, 420 * kScale);
        b2PolygonShape floorShape;
        floorShape.SetAsBox(300 * kScale, 5 * kScale);
        world.CreateBody(&floorDef)->CreateFixture(&floorShape, 0);
        b2PolygonShape boxShape;
        boxShape.SetAsBox(5 * kScale, 5 * kScale);
        for (int k = 0; k < kBoxes; ++k) {
            b2BodyDef def;
            def.type = b2_dynamicBody;
            def.position.Set(BoxX(k) * kScale, BoxY(k) * kScale);
            b2FixtureDef fd;
            fd.shape = &boxShape;
            fd.density = 1;
            fd.friction = 0.2f;
            // Box2D copies the definition and clones the shape, so def may end here and one
            // boxShape serves all boxes.
            world.CreateBody(&def)->CreateFixture(&fd);
        }
        for (int frame = 0; frame < kFrames; ++frame) world.Step(1.0f / 60, 10, 10);
        benchmark::DoNotOptimize(world.GetBodyList()->GetPosition());
    }
}
BENCHMARK(BM_Library)->Name("physics_1000/box2d")->Unit(benchmark::kMillisecond);

} // namespace

KK_BENCHMARK_MAIN()
