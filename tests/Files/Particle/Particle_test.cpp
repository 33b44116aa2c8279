/*
 * Drives the particle module through its own functions and through the script builtins, and checks
 * counts, particle fields and drawn pixels. Types and systems live in global tables addressed by
 * id, so the fixture empties them around each test and the first id is 0 again. A typical test
 * creates a system and a type, writes the type's fields directly, adds particles and steps the
 * system. Tests that need repeatable numbers seed the random generator first. Drawing tests flush
 * the vertex builder before they read the screen, and tests with a room reset the particles before
 * they let go of it.
 */
#include "Files/Base/Common.h"
#include "Files/Code/Code_Function.h"
#include "Win32/Startup_Builtins.h"
#include "Files/Code/Code_RValue.h"
#include "Files/Code/Code_String.h"
#include "Files/Graphics_API/WinMetro/Graphics_DisplayM.h"
#include "Files/Graphics_API/WinMetro/Graphics_Matrix.h"
#include "Files/Graphics_API/WinMetro/VertexBuilderM.h"
#include "Files/Particle/Particle_Main.h"
#include "Files/Run/Room_Class.h"
#include "Files/Run/Room_Layers.h"
#include "Files/Data/Data_File.h"
#include "Win32/Loader_File.h"
#include "Files/Run/Run_Context.h"
#include "tests/Files/Graphics_API/WinMetro/ScreenKit.h"
#include "tests/Files/Sprite/SpriteKit.h"
#include "tools/datafile/Datafile_Builder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Resetting on both sides keeps a test independent of what ran before it and leaves nothing behind
// for the next. Several tests rely on it by using id 0 or 1 without asking for it.
class Particles : public testing::Test {
protected:
    void SetUp() override { Particle_Reset(); }
    void TearDown() override { Particle_Reset(); }
};

TEST_F(Particles, TypeIdsAreReusedAndInvalidIdsDoNothing)
{
    const int32_t a = ParticleType_Create(), b = ParticleType_Create();
    EXPECT_EQ(b, a + 1);
    ParticleType_Destroy(a);
    EXPECT_EQ(ParticleType_Get(a), nullptr);
    // A freed id is handed out again before the table grows, so a stale id may later name a
    // different type.
    EXPECT_EQ(ParticleType_Create(), a);
    for (int32_t bad : {-1, 99}) {
        ParticleType_Destroy(bad);
        ParticleType_Clear(bad);
        EXPECT_EQ(ParticleType_Get(bad), nullptr);
    }
    int32_t last = 0, slots = 0;
    // The return value counts the live types, while the two outputs give the highest id in use and
    // the number of slots. Ids 0 and 1 are live here, hence 2, 1 and 2.
    EXPECT_EQ(Particle_CountTypes(&last, &slots), 2);
    EXPECT_EQ(last, 1);
    EXPECT_EQ(slots, 2);
}

TEST_F(Particles, ClearKeepsTheBlendAndTheLastColourParameters)
{
    ParticleType* t = ParticleType_Get(ParticleType_Create());
    t->additive = true;
    t->colourPar[0] = 5, t->colourPar[4] = 7;
    t->lifeMin = 3;
    // Clearing is not the same as creating anew: most visibly, the blend set above survives, while
    // a new type starts with additive off, as the last check shows. Whoever reuses a cleared type
    // has to set the blend again.
    ParticleType_Clear(0);
    EXPECT_TRUE(t->additive);
    EXPECT_EQ(t->colourPar[0], 0xFFFFFF);
    EXPECT_EQ(t->colourPar[4], 7);
    EXPECT_EQ(t->lifeMin, 100);
    EXPECT_FALSE(ParticleType_Get(ParticleType_Create())->additive);
}

TEST_F(Particles, EmptyRangesDrawNoRandomNumber)
{
    Random_SetSeed(7);
    const double first = Random_Real(1);
    // Seeding again rewinds the generator. The two empty ranges, 3 to 2 and 1 to 1, return their
    // first bound without a draw, so the range 0 to 10 still receives the first number of the
    // sequence. If either had drawn, the last check would see a later one.
    Random_SetSeed(7);
    EXPECT_EQ(Particle_RandomRange(3, 2), 3.0f);
    EXPECT_EQ(Particle_RandomByDistribution(1, 1, 1), 1.0f);
    EXPECT_FLOAT_EQ(Particle_RandomRange(0, 10), float(first * 10));
}

// One seeded run: a burst over an ellipse, then steps with motion and gravity.
std::vector<float> SeededRun(uint32_t seed, int steps)
{
    // The reset is needed inside the run as well, because one test calls it several times and each
    // run must begin with the same ids and empty tables.
    Particle_Reset();
    Random_SetSeed(seed);
    const int32_t sys = ParticleSystem_Create(-1, true), type = ParticleType_Create();
    ParticleType* t = ParticleType_Get(type);
    t->speedMin = 1, t->speedMax = 3, t->dirMin = 0, t->dirMax = 360, t->gravAmount = 0.1f;
    t->lifeMin = 5, t->lifeMax = 40, t->dirWiggle = 5;
    const int32_t e = ParticleEmitter_Create(sys);
    ParticleEmitter_Region(sys, e, 0, 100, 0, 50, 1, 1);
    ParticleEmitter_Burst(sys, e, type, 100);
    std::vector<float> out;
    const ParticleSystem* s = ParticleSystem_Get(sys);
    for (int i = 0; i < s->count; ++i) {
        const Particle& p = s->particles[size_t(i)];
        // The region is scaled to a unit box centred on 0.5, where the ellipse has radius 0.5 and
        // squared radius 0.25; the extra 0.0001 allows for rounding. The point (100, 25) gives
        // 0.25 and passes, while the corner (100, 50) gives 0.5 and would fail.
        EXPECT_LE((p.x / 100 - 0.5f) * (p.x / 100 - 0.5f) + (p.y / 50 - 0.5f) * (p.y / 50 - 0.5f), 0.2501f);
    }
    for (int i = 0; i < steps; ++i) ParticleSystem_UpdateAll();
    // The particle count goes first and the x and y pairs follow, so element 0 of a run is the
    // number still alive.
    out.push_back(float(s->count));
    for (int i = 0; i < s->count; ++i) out.push_back(s->particles[size_t(i)].x), out.push_back(s->particles[size_t(i)].y);
    return out;
}

TEST_F(Particles, ASeededRunRepeatsExactly)
{
    const std::vector<float> a = SeededRun(42, 20), b = SeededRun(42, 20);
    // The floats are compared without a tolerance: the same seed must give the same bits, not
    // merely close positions.
    EXPECT_EQ(a, b);
    EXPECT_GT(a[0], 0);
    EXPECT_LT(a[0], 100);     // lives of 5..39: some died by step 20
    EXPECT_EQ(SeededRun(42, 0)[0], 100);
    EXPECT_NE(SeededRun(43, 20), a);
}

TEST_F(Particles, UpdateFollowsTheType)
{
    const int32_t sys = ParticleSystem_Create(-1, true), type = ParticleType_Create();
    ParticleType* t = ParticleType_Get(type);
    // With direction 270 gravity pulls towards larger y. It is added to the speed before the move,
    // so the speeds 0.5, 1 and 1.5 take y from 20 to 20.5, 21.5 and 23. Alpha runs from 1 to 0.5
    // over the first half of a ten-step life, which is 0.1 a step. Size falls by 0.1 a step and
    // stops at 0 instead of turning negative.
    t->gravAmount = 0.5f, t->gravDir = 270;
    t->lifeMin = t->lifeMax = 10;
    t->alpha1 = 1, t->alpha2 = 0.5f, t->alpha3 = 0;
    t->sizeMin = t->sizeMax = 0.25f, t->sizeIncr = -0.1f;
    t->colourMode = 1, t->colourPar[0] = 0x0000FF, t->colourPar[1] = 0xFF0000;
    ParticleSystem_CreateParticles(sys, 10, 20, type, 1);
    // The reference points into the system's own array. It stays good during the three steps
    // because this particle neither dies nor spawns others, and it is not read again after the
    // last seven.
    const Particle& p = ParticleSystem_Get(sys)->particles[0];
    const struct {
        float speed, y, alpha, size;
    } want[] = {{0.5f, 20.5f, 0.9f, 0.15f}, {1, 21.5f, 0.8f, 0.05f}, {1.5f, 23, 0.7f, 0}};
    for (const auto& w : want) {
        ParticleSystem_UpdateOne(sys);
        EXPECT_NEAR(p.speed, w.speed, 1e-5);
        EXPECT_NEAR(p.y, w.y, 1e-4);
        EXPECT_NEAR(p.x, 10, 1e-4);
        EXPECT_NEAR(p.alpha, w.alpha, 1e-5);
        EXPECT_NEAR(p.size, w.size, 1e-5);
    }
    EXPECT_EQ(p.colour, 0x4C00B2);   // three tenths from red to blue: 178.5 and 76.5, halves to even
    // Three steps are done, so these seven bring the age to ten, the whole life, and the particle
    // is removed in that step.
    for (int i = 0; i < 7; ++i) ParticleSystem_UpdateOne(sys);
    EXPECT_EQ(ParticleSystem_ParticleCount(sys), 0);
}

// Several types at once (gravity in two directions and none, wiggles, increments, both colour
// modes, deaths that spawn, steps that spawn, a type destroyed under its particles): every field
// of every particle after each step is pinned bit for bit by a hash, so a change to the update's
// arithmetic or order shows here. The same run with an unused type that would spawn itself at its
// step (the case where the update may have to end inside its life pass) gives the same hash.
uint64_t MixedUpdateHash(bool withSelfSpawningType)
{
    Particle_Reset();
    Random_SetSeed(5);
    const int32_t sys = ParticleSystem_Create(-1, true);
    int32_t types[5];
    for (int32_t& id : types) id = ParticleType_Create();
    // The extra type is made after the other five, so their ids stay as they were. That matters
    // because the type id of each particle goes into the hash. No particle of the extra type is
    // created.
    if (withSelfSpawningType) {
        const int32_t self = ParticleType_Create();
        ParticleType_Get(self)->stepNumber = 1, ParticleType_Get(self)->stepType = self;
    }
    // The lambda looks the type up by id each time, so no type pointer is kept across the
    // destruction further down.
    auto type = [&](int i) { return ParticleType_Get(types[i]); };
    type(0)->speedMin = 1, type(0)->speedMax = 3, type(0)->dirMax = 360, type(0)->dirWiggle = 4;
    type(0)->gravAmount = 0.05f, type(0)->sizeIncr = 0.001f, type(0)->lifeMin = 20, type(0)->lifeMax = 60;
    type(0)->alpha1 = 1, type(0)->alpha2 = 0.5f, type(0)->alpha3 = 0;
    type(0)->deathNumber = 2, type(0)->deathType = types[1];
    type(1)->speedMin = 0.5f, type(1)->speedMax = 2, type(1)->dirMin = 80, type(1)->dirMax = 100;
    type(1)->speedIncr = -0.05f, type(1)->speedWiggle = 0.5f, type(1)->dirIncr = 3, type(1)->angIncr = 7;
    type(1)->gravAmount = 0.2f, type(1)->gravDir = 45, type(1)->lifeMin = 5, type(1)->lifeMax = 15;
    type(1)->colourMode = 2, type(1)->colourPar[0] = 0x102030, type(1)->colourPar[1] = 0xFF8000;
    type(1)->colourPar[2] = 0x00FF7F, type(1)->sizeIncr = -0.02f;
    type(2)->speedMin = 2, type(2)->speedMax = 2, type(2)->dirMax = 360, type(2)->lifeMin = 30, type(2)->lifeMax = 90;
    type(2)->colourMode = 1, type(2)->colourPar[0] = 0x0000FF, type(2)->colourPar[1] = 0xFF0000;
    type(2)->stepNumber = -3, type(2)->stepType = types[3];
    type(3)->lifeMin = 3, type(3)->lifeMax = 8, type(3)->gravAmount = 1, type(3)->gravDir = 90, type(3)->dirWiggle = 10;
    type(4)->speedMin = 1, type(4)->speedMax = 4, type(4)->dirMax = 360, type(4)->lifeMin = type(4)->lifeMax = 50;
    ParticleSystem_CreateParticles(sys, 100, 80, types[0], 300);
    ParticleSystem_CreateParticles(sys, 40, 10, types[2], 100);
    ParticleSystem_CreateParticles(sys, 0, 0, types[4], 50);
    ParticleSystem_CreateParticles(sys, 60, 60, types[1], 200);
    const ParticleSystem* s = ParticleSystem_Get(sys);
    uint64_t hash = 14695981039346656037ull;
    // Each byte is folded in by an exclusive or followed by a multiplication, so the result
    // depends on the order of the bytes as well as on their values. Two particles that swap places
    // in the array change it.
    auto mix = [&hash](const void* field, size_t bytes) {
        const auto* b = static_cast<const uint8_t*>(field);
        for (size_t i = 0; i < bytes; ++i) hash = (hash ^ b[i]) * 1099511628211ull;
    };
    for (int step = 0; step < 40; ++step) {
        // These particles have a life of 50, longer than the 40 steps of the run, so they are
        // still in the system when their type disappears and the update has to cope with the
        // missing type.
        if (step == 10) ParticleType_Destroy(types[4]);
        ParticleSystem_UpdateOne(sys);
        mix(&s->count, sizeof s->count);
        for (int32_t i = 0; i < s->count; ++i) {
            const Particle& p = s->particles[size_t(i)];
            // Copying the fields into plain arrays keeps padding bytes out of the hash and makes
            // it independent of the struct's layout. Adding, removing or reordering a field in
            // these two lists changes the pinned number even if the update itself is unchanged.
            const float floats[] = {p.x, p.y, p.xprev, p.yprev, p.speed, p.direction, p.angle, p.alpha, p.size};
            const int32_t ints[] = {p.alive, p.type, p.age, p.life, p.colour, p.imageStart, p.seed};
            mix(floats, sizeof floats);
            mix(ints, sizeof ints);
        }
    }
    return hash;
}

TEST_F(Particles, MixedUpdateIsPinnedBitForBit)
{
    EXPECT_EQ(MixedUpdateHash(false), 710888770979233290ull);
    EXPECT_EQ(MixedUpdateHash(true), 710888770979233290ull);
}

TEST_F(Particles, DeathAndStepSpawning)
{
    const int32_t sys = ParticleSystem_Create(-1, true), a = ParticleType_Create(), b = ParticleType_Create();
    ParticleType* t = ParticleType_Get(a);
    // A life of 2 means the particle survives the first update and dies in the second. The spawned
    // type lives for 50 steps, so none of its particles drop out of the counts below.
    t->lifeMin = t->lifeMax = 2;
    t->deathNumber = 3, t->deathType = b;
    t->stepNumber = 2, t->stepType = b;
    ParticleType_Get(b)->lifeMin = ParticleType_Get(b)->lifeMax = 50;
    ParticleSystem_CreateParticles(sys, 0, 0, a, 1);
    ParticleSystem_UpdateOne(sys);
    EXPECT_EQ(ParticleSystem_ParticleCount(sys), 3);          // alive, two from its step
    ParticleSystem_UpdateOne(sys);
    EXPECT_EQ(ParticleSystem_ParticleCount(sys), 2 + 3);      // it died: three at death, none from its step
    // A one-step type that spawns itself at death: the pass ends, the chain goes on next step.
    const int32_t c = ParticleType_Create();
    ParticleType_Get(c)->lifeMin = ParticleType_Get(c)->lifeMax = 1;
    ParticleType_Get(c)->deathNumber = 1, ParticleType_Get(c)->deathType = c;
    const int32_t chain = ParticleSystem_Create(-1, true);
    ParticleSystem_CreateParticles(chain, 0, 0, c, 1);
    // Each update ends one particle and creates one, so the count stays at 1. If the newcomer were
    // also aged in the same pass, it would die and spawn again, and the pass would feed itself
    // without end.
    ParticleSystem_UpdateOne(chain);
    ParticleSystem_UpdateOne(chain);
    EXPECT_EQ(ParticleSystem_ParticleCount(chain), 1);

    // The type now spawns itself at its step. Five particles are left from above and one more is
    // added, so a count of six after the update means that the step added none.
    t->stepType = a;
    ParticleSystem_CreateParticles(sys, 0, 0, a, 1);
    ParticleSystem_UpdateOne(sys);                            // raises; the system is left uncompacted
    EXPECT_EQ(ParticleSystem_ParticleCount(sys), 6);
}

TEST_F(Particles, EmittersKeepTheirSlots)
{
    const int32_t sys = ParticleSystem_Create(-1, true), type = ParticleType_Create();
    EXPECT_EQ(ParticleEmitter_Create(sys), 0);
    EXPECT_EQ(ParticleEmitter_Create(sys), 1);
    EXPECT_EQ(Particle_CountEmitters(), 2);
    // Destroying an emitter frees its slot without moving the others, so id 1 still names the
    // second emitter. The free slot 0 is what the next create returns.
    ParticleEmitter_Destroy(sys, 0);
    EXPECT_FALSE(ParticleEmitter_Exists(sys, 0));
    ParticleEmitter_Stream(sys, 0, type, 5);                  // set, but a destroyed emitter does not stream
    ParticleEmitter_Stream(sys, 1, type, 2);
    ParticleEmitter_Region(sys, 1, 0, 100, 0, 50, 3, 0);
    ParticleSystem_UpdateOne(sys);
    // Two particles and not seven: the stream of 5 on the destroyed emitter adds nothing.
    EXPECT_EQ(ParticleSystem_ParticleCount(sys), 2);
    for (int i = 0; i < 2; ++i) {
        const Particle& p = ParticleSystem_Get(sys)->particles[size_t(i)];
        EXPECT_NEAR(p.y, p.x / 2, 1e-4);                      // on the line from (0, 0) to (100, 50)
    }
    EXPECT_EQ(ParticleEmitter_Create(sys), 0);
    // The emitters go with their system. Afterwards the system's id is refused by the emitter
    // functions until a new system takes it over, as the last check shows.
    ParticleSystem_Destroy(sys);
    EXPECT_EQ(Particle_CountEmitters(), 0);
    EXPECT_EQ(ParticleEmitter_Create(sys), -1);
    EXPECT_EQ(ParticleSystem_Create(-1, true), sys);
}

TEST_F(Particles, DepthChangesAreQueuedOncePerSystem)
{
    const int32_t a = ParticleSystem_Create(-1, true);
    ParticleSystem_SetDepth(a, 5);
    // The second change arrives before the flush, so one flush has to settle both, and the system
    // ends at the later depth, -20.
    ParticleSystem_SetDepth(a, -20);
    EXPECT_EQ(ParticleSystem_Get(a)->depth, -20);
    ParticleSystem_FlushDepthChanges();
    EXPECT_EQ(ParticleSystem_GetMaxDepth(), -20);
    // The value -1e9 means that there is no system further down. The lookup is strict: the system
    // at -20 itself does not count as below -20.
    EXPECT_EQ(ParticleSystem_GetNextDepthBelow(-20), -1e9f);
}

// Without layer mode a room draws its systems by depth among its instances: clearing a system or
// changing its depth gives the room no layer and leaves the room's own elements alone.
TEST_F(Particles, WithoutLayerModeSystemsStayOffTheLayers)
{
    // The flag is global and the layer tests need it switched on, so its old value is kept and put
    // back at the end.
    const bool generation = g_CurrentGeneration;
    g_CurrentGeneration = false;
    CRoom room;
    Run_CurrentRoom = &room;
    const int32_t sys = ParticleSystem_Create(-1, true);
    ParticleSystem_SetDepth(sys, 30);
    ParticleSystem_FlushDepthChanges();
    ParticleSystem_Clear(sys, true);
    EXPECT_EQ(room.layerHead, nullptr);
    EXPECT_EQ(ParticleSystem_GetLayer(sys), -1);
    // The depth is set and flushed a second time because the clear in between is a separate path
    // on which a layer could have been made.
    ParticleSystem_SetDepth(sys, 30);
    ParticleSystem_FlushDepthChanges();
    EXPECT_EQ(room.layerHead, nullptr);
    EXPECT_EQ(ParticleSystem_GetMaxDepth(), 30);
    // The order matters. The particles are reset while the room is still current, then its layers
    // are released, then the pointer is cleared. The room is a local variable, and the fixture
    // resets the particles once more after it is gone, so the pointer must not outlast it.
    Particle_Reset();
    Layer_ClearRoomLayers(&room);
    Run_CurrentRoom = nullptr;
    g_CurrentGeneration = generation;
}

// Layer mode: systems live on layer elements and follow their user layer by name to the next room.
TEST_F(Particles, SystemsFollowTheirLayersFromRoomToRoom)
{
    CRoom first, second;
    Run_CurrentRoom = &first;
    CLayer* fx = Layer_Create(&first, 10, "fx");
    // The second argument decides whether a system outlives its room: the one made with false is
    // gone after RoomEnd, the others carry on.
    const int32_t onLayer = ParticleSystem_Create(fx->id, true);
    const int32_t once = ParticleSystem_Create(fx->id, false);
    const int32_t free = ParticleSystem_Create(-1, true);
    EXPECT_EQ(ParticleSystem_GetLayer(onLayer), fx->id);
    EXPECT_EQ(ParticleSystem_Get(onLayer)->depth, 10);
    // A system made without a layer still needs one in this mode, so it is given an automatic
    // layer at its depth, which starts at 0. Changing the depth puts it on an automatic layer at
    // the new depth once the change is flushed.
    CLayer* automatic = Layer_FindById(&first, ParticleSystem_GetLayer(free));
    ASSERT_NE(automatic, nullptr);
    EXPECT_TRUE(automatic->autoManaged);
    EXPECT_EQ(automatic->depth, 0);
    EXPECT_EQ(ParticleSystem_MoveToLayer(free, 12345), -1);   // no such layer: stays at its depth
    ParticleSystem_SetDepth(free, 30);
    ParticleSystem_FlushDepthChanges();
    EXPECT_EQ(Layer_FindById(&first, ParticleSystem_GetLayer(free))->depth, 30);

    // RoomEnd has to run while the old room is still current, and RoomStart after the switch,
    // since the systems are placed in whichever room is current.
    ParticleSystem_RoomEnd();
    EXPECT_EQ(ParticleSystem_Get(once), nullptr);
    Run_CurrentRoom = &second;
    ParticleSystem_RoomStart();
    // The second room began without layers, so the "fx" found here was made by RoomStart from the
    // remembered name. The system without a user layer gets an automatic one again, at its own
    // depth of 30.
    CLayer* there = Layer_FindById(&second, ParticleSystem_GetLayer(onLayer));
    ASSERT_NE(there, nullptr);
    EXPECT_EQ(there->name, "fx");
    CLayer* deep = Layer_FindById(&second, ParticleSystem_GetLayer(free));
    ASSERT_NE(deep, nullptr);
    EXPECT_TRUE(deep->autoManaged);
    EXPECT_EQ(deep->depth, 30);
    Particle_Reset();
    Run_CurrentRoom = nullptr;
}

double Call(const char* name, std::vector<RValue> args)
{
    // The builtin table is shared by the whole test program, so the functions are registered just
    // once, by the first call that finds it empty.
    if (BuiltinTable_Count() == 0) InitFunctions_Particle();
    int id = -1;
    EXPECT_TRUE(BuiltinTable_Find(name, &id)) << name;
    RValue result;
    BuiltinTable_CallByIndex(id, result, nullptr, nullptr, int(args.size()), args.data());
    // The vector belongs to this function, so values moved into it are released here and the
    // caller must not free them again.
    for (RValue& a : args) RValue_Free(&a);
    // A result that is not a number becomes -999, which keeps it apart from the -1 that several
    // builtins return. It is read before the result is released.
    const double value = result.kind == RVK_NUMBER ? result.real : -999;
    RValue_Free(&result);
    return value;
}

TEST_F(Particles, BuiltinsReachTheModule)
{
    const double type = Call("part_type_create", {});
    Call("part_type_color2", {RValue(type), RValue(1.0), RValue(2.0)});
    EXPECT_EQ(ParticleType_Get(int32_t(type))->colourMode, 1);
    EXPECT_EQ(ParticleType_Get(int32_t(type))->colourPar[1], 2);
    Call("part_type_alpha2", {RValue(type), RValue(1.0), RValue(0.0)});
    // The type stores three alphas. The builtin takes just a start and an end, so the middle one
    // is filled with their mean: 1 and 0 give 0.5.
    EXPECT_EQ(ParticleType_Get(int32_t(type))->alpha2, 0.5f);
    Call("part_type_life", {RValue(type), RValue(10.0), RValue(20.0)});
    EXPECT_EQ(ParticleType_Get(int32_t(type))->lifeMax, 20);
    EXPECT_EQ(Call("part_type_exists", {RValue(type + 7)}), 0);

    CRoom room;
    Run_CurrentRoom = &room;
    std::vector<RValue> missing(2);                           // built in place: the call releases them
    RValue_SetString(&missing[0], "nowhere");
    missing[1] = 1.0;
    EXPECT_EQ(Call("part_system_create_layer", std::move(missing)), -1);
    // The refused call must not leave a half-made system behind. The count also shows that both
    // outputs may be null.
    EXPECT_EQ(Particle_CountSystems(nullptr, nullptr), 0);
    const double sys = Call("part_system_create", {});
    // Here -1 does not mean failure: the system did move, as its depth shows by taking the layer's
    // 4.
    EXPECT_EQ(Call("part_system_layer", {RValue(sys), RValue(Layer_Create(&room, 4, "top")->id)}), -1);
    EXPECT_EQ(ParticleSystem_Get(int32_t(sys))->depth, 4);
    Call("part_particles_create", {RValue(sys), RValue(1.0), RValue(2.0), RValue(type), RValue(3.0)});
    EXPECT_EQ(Call("part_particles_count", {RValue(sys)}), 3);
    Particle_Reset();
    Run_CurrentRoom = nullptr;
}

using Screen = HeadlessScreen<24, 24>;

TEST_F(Particles, ShapesDrawAtTheirPositionInTheirColour)
{
    Screen::Open();
    // The view is as large as the screen, 24 by 24, so one unit of position is one pixel.
    GR_D3D_SetViewExtents(0, 0, 24, 24, 0);
    const int32_t sys = ParticleSystem_Create(-1, true), type = ParticleType_Create();
    ParticleType* t = ParticleType_Get(type);
    // A scale of 0.25 turns 58 pixels into 14.5, or 7.25 to each side of the centre. Around (12.7,
    // 12.2) that covers roughly 5 to 20, so pixel 6 lies inside the square and pixels 2 and 21 lie
    // outside.
    t->shape = 2;                                             // the square: 58 of 64 pixels
    t->sizeMin = t->sizeMax = 0.25f;                          // 16 pixels across, 14.5 of them filled
    ParticleSystem_CreateParticlesColour(sys, 12.7f, 12.2f, type, 0x0000FF, 1);
    // The flag governs just the drawing done by the room. With it off, DrawIfAutomatic shows
    // nothing, while a direct draw still shows the square.
    struct Case {
        bool automaticDraw, byRoom;
        bool drawn;
    } cases[] = {{true, true, true}, {false, true, false}, {false, false, true}};
    for (const Case& c : cases) {
        // Each case starts from a black screen; otherwise the square of the first case would still
        // be there when the second expects nothing.
        GR_D3D_Clear(Screen::kBlack, 1.0f, 1);
        ParticleSystem_Get(sys)->automaticDraw = c.automaticDraw;
        if (c.byRoom) ParticleSystem_DrawIfAutomatic(sys);
        else ParticleSystem_Draw(sys);
        // Drawing collects vertices, and they reach the screen with the flush, so reading before
        // it would miss the square.
        VertexBuilder_Flush();
        const std::vector<uint32_t> s = Screen::Read();
        EXPECT_EQ(Screen::At(s, 12, 12), c.drawn ? ScreenRgba(255, 0, 0) : Screen::kBlack);
        EXPECT_EQ(Screen::At(s, 6, 6), c.drawn ? ScreenRgba(255, 0, 0) : Screen::kBlack);
        EXPECT_EQ(Screen::At(s, 2, 2), Screen::kBlack);
        EXPECT_EQ(Screen::At(s, 21, 21), Screen::kBlack);
    }
    Screen::Close();
}

TEST_F(Particles, ShapeImagesOfTheGameDataReplaceTheBuiltInShapes)
{
    datafile::DataDesc d;
    // One green page, one texture entry that covers it and one embedded image naming that entry
    // are enough. The image's name is what ties it to shape 2, the square.
    d.pages.push_back({RawImage(64, 64, [](int, int) { return ScreenRgba(0, 255, 0); }), 64, 64, 0});
    d.textureEntries.push_back({0, 0, 64, 64, 0, 0, 64, 64, 64, 64, 0});
    d.embeddedImages.push_back({"pt_shape_square", 0});
    static std::vector<uint8_t> bytes;   // the loader keeps pointers into the file
    bytes = datafile::DataFile_Build(d);
    Screen::Open();
    GR_D3D_SetViewExtents(0, 0, 24, 24, 0);
    DataFile_Hold(bytes.data(), bytes.size());
    ASSERT_TRUE(PreScanGameData(g_pWADBaseAddress, uint64_t(g_WADSize)) && LoadGameData());
    EXPECT_TRUE(Particle_ShapeSprite(2));
    // Shape 4 has no image in this data, so it is not replaced. The data may supply some shapes
    // and leave the rest alone.
    EXPECT_FALSE(Particle_ShapeSprite(4));
    const int32_t sys = ParticleSystem_Create(-1, true), type = ParticleType_Create();
    ParticleType_Get(type)->shape = 2;
    ParticleType_Get(type)->sizeMin = ParticleType_Get(type)->sizeMax = 0.25f;   // 16 pixels across, origin at 32
    // The image is 64 pixels wide with its origin in the middle, so at a quarter of its size it
    // reaches from 4 to 20 around 12: pixel 5 is covered and pixel 2 is not. The particle's white
    // colour leaves the green unchanged.
    ParticleSystem_CreateParticlesColour(sys, 12, 12, type, 0xFFFFFF, 1);
    GR_D3D_Clear(Screen::kBlack, 1.0f, 1);
    ParticleSystem_Draw(sys);
    VertexBuilder_Flush();
    const std::vector<uint32_t> shown = Screen::Read();
    EXPECT_EQ(Screen::At(shown, 12, 12), ScreenRgba(0, 255, 0));   // the game data's image, not the white square
    EXPECT_EQ(Screen::At(shown, 5, 5), ScreenRgba(0, 255, 0));
    EXPECT_EQ(Screen::At(shown, 2, 2), Screen::kBlack);
    // The images are dropped before the screen they were drawn with is closed, and the shape no
    // longer reports a replacement.
    Particle_Shutdown();   // forgets the data's images with the textures
    EXPECT_FALSE(Particle_ShapeSprite(2));
    Screen::Close();
}

TEST_F(Particles, EffectsUseTheirOwnSystemsAndTypes)
{
    Random_SetSeed(3);
    const int32_t before = ParticleType_Create();
    Effect_Create(true, 12, 0, 0, 1, 0);                      // no such kind: systems and types still made
    // The effect made 35 types, numbered from before + 1 to before + 35, so the next one gets
    // before + 36.
    EXPECT_EQ(ParticleType_Create(), before + 36);
    Effect_Create(false, 0, 50, 60, 0, 0x0000FF);
    int32_t last = -1;
    Particle_CountSystems(&last, nullptr);
    ASSERT_EQ(last, 1);
    const ParticleSystem* below = ParticleSystem_Get(0);
    // The burst consists of 20 particles in the requested colour and one black one. The black one
    // was created last, so it is at index 20.
    ASSERT_EQ(below->count, 21);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(below->particles[size_t(i)].colour, 0x0000FF);
    EXPECT_EQ(below->particles[20].colour, 0);
    EXPECT_EQ(below->depth, 50);                              // layer mode
    Effect_Clear();
    EXPECT_EQ(ParticleSystem_ParticleCount(0), 0);
}

} // namespace

namespace {

// A room without layers draws the systems by depth among its instances: deeper ones first.
TEST_F(Particles, SystemsDrawByDepthAmongInstances)
{
    Screen::Open();
    GR_D3D_SetViewExtents(0, 0, 24, 24, 0);
    // Both systems use the same type and position, so the colour at the centre tells which of them
    // was drawn last.
    const int32_t type = ParticleType_Create();
    ParticleType_Get(type)->shape = 2;
    ParticleType_Get(type)->sizeMin = ParticleType_Get(type)->sizeMax = 0.25f;
    const struct {
        float depth;
        int32_t colour;
    } systems[] = {{-5, 0x00FF00}, {5, 0x0000FF}};
    for (const auto& s : systems) {
        const int32_t id = ParticleSystem_Create(-1, true);
        // The depth is written straight into the system, past the queue that SetDepth uses, so no
        // flush is needed before the greatest depth is read.
        ParticleSystem_Get(id)->depth = s.depth;
        ParticleSystem_CreateParticlesColour(id, 12, 12, type, s.colour, 1);
    }
    float next = ParticleSystem_GetMaxDepth();
    EXPECT_EQ(next, 5);
    // A system is drawn when it is strictly deeper than the instance that comes next. At 5 neither
    // qualifies, at 0 the red one at 5 does, and the final -1e9 lets the rest through, here the
    // green one at -5.
    const struct {
        float instanceDepth;
        uint32_t shown;
    } steps[] = {{5, Screen::kBlack}, {0, ScreenRgba(255, 0, 0)}, {-1e9f, ScreenRgba(0, 255, 0)}};
    for (const auto& step : steps) {
        // The first argument carries the position from call to call, starting at the greatest
        // depth, so a system already drawn is passed over. The screen is not cleared between the
        // steps, and green shows at the end because it is painted over red.
        ParticleSystem_DrawDeeperThan(&next, step.instanceDepth);
        VertexBuilder_Flush();
        EXPECT_EQ(Screen::At(Screen::Read(), 12, 12), step.shown) << step.instanceDepth;
    }
    Screen::Close();
}

} // namespace
