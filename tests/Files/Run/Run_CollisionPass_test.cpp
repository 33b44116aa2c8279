// The per-step collision pass: events of each overlapping pair once per step, solid push-back,
// partners deactivated before their turn, animated precise masks kept on the check list, the
// tree entry of a box changed behind the tree's back, and the pass's place in the frame.
#include "Files/Data/Data_File.h"
#include "Files/Path/Path_Main.h"
#include "Files/Run/Run_Managed.h"
#include "tests/Files/Run/CollisionKit.h"
#include "tests/Files/Run/GameRunKit.h"

using namespace collisionkit;

namespace {

enum { Rock, Ghost, Spinner, Target };
enum Code { kRockHit = 1, kGhostHit, kSpinnerHit };

class Pass : public Scene {
protected:
    void SetUp() override
    {
        ObjectSpec rock, ghost, spinner, target;
        rock.name = "Rock";
        rock.solid = 1;
        rock.events = {{EVENT_COLLISION, Rock, kRockHit}};
        ghost.name = "Ghost";
        ghost.events = {{EVENT_COLLISION, Ghost, kGhostHit}};
        spinner.name = "Spinner";
        spinner.events = {{EVENT_COLLISION, Target, kSpinnerHit}};
        target.name = "Target";
        Load({rock, ghost, spinner, target});
        block = SolidSprite(8, 8);
    }

    // One step's pass, with the previous positions taken first as the frame does.
    std::vector<CodeRun> Step()
    {
        CodeRuns().clear();
        HandleCollision();
        return CodeRuns();
    }

    int block = -1;
};

} // namespace

TEST_F(Pass, StillSolidPairFiresBothEventsEveryStepAndStaysPut)
{
    CInstance* a = Make(Rock, 0, 0, block);
    CInstance* b = Make(Rock, 4, 0, block);
    for (int step = 0; step < 3; ++step) {
        const std::vector<CodeRun> runs = Step();
        ASSERT_EQ(runs.size(), 2u) << step;   // found from both sides, dispatched once
        EXPECT_EQ(runs[0].self, runs[1].other);
        EXPECT_EQ(runs[0].other, runs[1].self);
        EXPECT_NE(runs[0].self, runs[0].other);
        EXPECT_EQ(a->x, 0);
        EXPECT_EQ(b->x, 4);
    }
}

TEST_F(Pass, SolidMovingIntoAnotherGoesBackToItsPreviousPlace)
{
    CInstance* a = Make(Rock, 0, 0, block);
    CInstance* b = Make(Rock, 10, 0, block);
    Step();
    a->SetXPrevious(0);
    a->SetPosition(6, 0);
    const std::vector<CodeRun> runs = Step();
    EXPECT_EQ(runs.size(), 2u);
    EXPECT_EQ(a->x, 0);
    EXPECT_EQ(b->x, 10);
    // With a speed, the pair moves on from the previous places and stays there when clear.
    a->SetXPrevious(0);
    a->SetPosition(6, 0);
    a->SetHSpeed(-4);
    Step();
    EXPECT_EQ(a->x, -4);
    EXPECT_TRUE(Step().empty());
}

// A solid on a path that is moved back goes on along its path from where it was (one step of
// the path), clear of the other.
TEST_F(Pass, SolidOnAPathMovedBackGoesOnAlongItsPath)
{
    const int path = Path_Add();
    Path_Data(path)->AddPoint(0, 0, 100);
    Path_Data(path)->AddPoint(100, 0, 100);
    CInstance* a = Make(Rock, 0, 0, block);
    Make(Rock, 10, 0, block);
    a->StartPath(path, 1, 1, 0, false, 0);
    Step();
    a->pathState->pathPositionPrevious = 0;
    a->SetXPrevious(0);
    a->SetPathPosition(0.04f);
    a->SetPosition(4, 0);                       // into the other rock
    Step();
    EXPECT_FLOAT_EQ(a->pathState->pathPosition, 1 / Path_Data(path)->GetLength());   // one step of speed 1
    EXPECT_GT(a->x, 0);
    EXPECT_LT(a->x, 4);
    Path_FreeAll();
}

// In the rollback layer's managed mode managed instances are out of the tree; the pass meets
// them through the pairs of types with collision events, each two instances once.
TEST_F(Pass, ManagedInstancesCollideInManagedMode)
{
    const uint64_t features = g_GameHeader.featureMask;
    g_GameHeader.featureMask |= uint64_t(1) << 57;     // the game keeps its table of collision pairs
    CreateColPairs();
    Object_Find(Rock)->flags |= OBJECT_MANAGED;
    CInstance* a = Make(Rock, 0, 0, block);
    CInstance* b = Make(Rock, 4, 0, block);
    ASSERT_TRUE(a->flags & INSTANCE_MANAGED);
    g_ManagedObjectMode = true;
    Collision_ExcludeManaged();
    const std::vector<CodeRun> runs = Step();
    g_ManagedObjectMode = false;
    Collision_IncludeManaged();
    Object_Find(Rock)->flags &= ~OBJECT_MANAGED;
    g_GameHeader.featureMask = features;
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].self, a);
    EXPECT_EQ(runs[0].other, b);
    EXPECT_EQ(runs[1].self, b);
}

TEST_F(Pass, GhostsPassingThroughFireWhileTheyOverlapAndAreNotMoved)
{
    CInstance* still = Make(Ghost, 0, 0, block);
    CInstance* mover = Make(Ghost, -20, 0, block);
    std::vector<int> firedAt;
    for (float x = -20; x <= 20; x += 4) {
        mover->SetXPrevious(mover->x);
        mover->SetPosition(x, 0);
        const std::vector<CodeRun> runs = Step();
        if (!runs.empty()) firedAt.push_back(int(x));
        EXPECT_TRUE(runs.empty() || runs.size() == 2u);
        EXPECT_EQ(mover->x, x);
        EXPECT_EQ(still->x, 0);
    }
    EXPECT_EQ(firedAt, (std::vector<int>{-4, 0, 4}));
}

TEST_F(Pass, AnInstanceDeactivatedBeforeItsTurnGetsNoEvent)
{
    std::vector<CInstance*> ghosts = {Make(Ghost, 0, 0, block), Make(Ghost, 2, 0, block), Make(Ghost, 4, 0, block)};
    CInstance* deactivated = nullptr;
    RecordingHook() = [&](const CodeRun& run) {
        if (deactivated) return;
        for (CInstance* g : ghosts)
            if (g != run.self && g != run.other) deactivated = g;
        deactivated->SetDeactivated(true);
    };
    const std::vector<CodeRun> runs = Step();
    ASSERT_NE(deactivated, nullptr);
    for (const CodeRun& r : runs) {
        EXPECT_NE(r.self, deactivated);
        EXPECT_NE(r.other, deactivated);
    }
    EXPECT_EQ(runs.size(), 2u);
}

TEST_F(Pass, StillPreciseInstanceStaysOnTheCheckListOnlyWithAnAnimatedMask)
{
    const int twoFrames = MakeSprite(8, 8, [](int, int, int) { return kOpaque; }, 2, true);
    const int oneFrame = MakeSprite(8, 8, [](int, int, int) { return kOpaque; }, 1, true);
    CInstance* animated = Make(Spinner, 0, 0, twoFrames);
    CInstance* still = Make(Spinner, 50, 0, oneFrame);
    for (int step = 0; step < 2; ++step) {
        Step();
        EXPECT_TRUE(Collision_IsDueForCheck(animated));
        EXPECT_FALSE(Collision_IsDueForCheck(still));
    }
    // A partner found colliding is looked at again next step.
    CInstance* target = Make(Target, 52, 0, block);
    still->SetPosition(51, 0);
    EXPECT_EQ(Step().size(), 1u);   // Target has no event of its own
    (void)target;
}

TEST_F(Pass, ABoxChangedBehindTheTreesBackIsStillRemoved)
{
    CInstance* a = Make(Rock, 0, 0, block);
    Make(Rock, 100, 0, block);
    Collision_FlushMoved();
    ASSERT_TRUE(a->flags & INSTANCE_IN_COLLISION_TREE);
    const int before = Collision_Tree()->Count();
    a->bbox_left = a->bbox_right = 5000;   // the tree was not told
    Collision_RemoveInstance(a);
    EXPECT_EQ(Collision_Tree()->Count(), before - 1);
    EXPECT_FALSE(a->flags & INSTANCE_IN_COLLISION_TREE);
    int found = 0;
    Collision_Tree()->Search({-1e9f, -1e9f, 1e9f, 1e9f}, [&](CInstance* i) {
        found += i == a;
        return true;
    });
    EXPECT_EQ(found, 0);
}

TEST_F(Pass, DestroyedInstancesLeaveTheTreeWhenReleased)
{
    CInstance* a = Make(Rock, 0, 0, block);
    Collision_FlushMoved();
    const int before = Collision_Tree()->Count();
    Instance_Release(a);
    EXPECT_EQ(Collision_Tree()->Count(), before - 1);
    EXPECT_FALSE(Collision_IsMoved(a));
}

// ---- In the frame -------------------------------------------------------------------------------
namespace {

class CollisionsInTheFrame : public gamerun::GameRun {
protected:
    void SetUp() override
    {
        GameRun::SetUp();
        datafile::ObjectDesc rock;
        rock.name = "Rock";
        rock.sprite = gamerun::AddOpaqueSprite(desc, "spr_rock", 8);
        rock.solid = true;
        rock.events = gamerun::RecorderEvents({{EVENT_STEP, 0}, {EVENT_COLLISION, 0}});
        desc.objects = {rock};
        gamerun::Placements() = {{0, 0, 10, 10, 100001}, {0, 0, 14, 10, 100002}};
    }
};

} // namespace

TEST_F(CollisionsInTheFrame, OverlappingRocksCollideEveryStepBetweenStepAndEndStep)
{
    Run(4);
    int steps = 0;
    for (int64_t frame = 0; frame < 4; ++frame) {
        std::vector<std::string> collisions;
        bool stepped = false;
        for (const gamerun::Recorded& r : gamerun::Events()) {
            if (r.frame != frame) continue;
            if (r.type == EVENT_STEP) {
                stepped = true;
                EXPECT_TRUE(collisions.empty()) << "Step runs before the collision pass";
            }
            if (r.type == EVENT_COLLISION) collisions.push_back(std::to_string(r.id));
        }
        if (!stepped) continue;
        ++steps;
        ASSERT_EQ(collisions.size(), 2u) << frame;
        EXPECT_NE(collisions[0], collisions[1]);
    }
    EXPECT_GE(steps, 3);
}
