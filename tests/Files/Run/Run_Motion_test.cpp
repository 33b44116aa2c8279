// Path following in the motion pass, the movement built-ins, linear and potential-field planning
// and motion grids.
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Variable.h"
#include "Win32/Startup_Builtins.h"
#include "Files/Path/Path_Main.h"
#include "Files/Run/Run_MotionGrid.h"
#include "Files/Run/Run_Planning.h"
#include "Files/Run/Run_Update.h"
#include "Files/Support/Support_Data_Structures.h"
#include "tests/Files/Run/CollisionKit.h"

#include <cmath>
#include <functional>
#include <string>

using namespace collisionkit;

namespace {

enum { Walker, Wall, Starter };
constexpr uint32_t kEndOfPathCode = 3, kStarterStepCode = 4;

class Motion : public Scene {
protected:
    void SetUp() override
    {
        ObjectSpec walker, wall, starter;
        walker.name = "Walker";
        walker.events = {{EVENT_OTHER, 8, kEndOfPathCode}};
        wall.name = "Wall";
        wall.solid = 1;
        starter.name = "Starter";
        starter.events = {{EVENT_STEP, 0, kStarterStepCode}};
        Load({walker, wall, starter});
        block = SolidSprite(8, 8);
    }
    void TearDown() override
    {
        Path_FreeAll();
        MotionGrid_FreeAll();
        Scene::TearDown();
    }
    int MakePath(std::vector<std::pair<float, float>> points, bool closed = false)
    {
        const int index = Path_Add();
        CPath* p = Path_Data(index);
        p->SetClosed(closed);
        for (auto [x, y] : points) p->AddPoint(x, y, 100);
        return index;
    }
    int EndOfPathEvents() const
    {
        int n = 0;
        for (const CodeRun& r : CodeRuns()) n += r.codeId == int(kEndOfPathCode);
        return n;
    }
    int block = -1;
};

RValue R(double d) { return RValue(d); }

// ---- Path following --------------------------------------------------------------------------

TEST_F(Motion, InstanceFollowsAPathStepByStepWithItsEndAction)
{
    struct Case {
        const char* name;
        int32_t endAction;
        float speed;
        std::vector<float> xs;              // x after each frame
        std::vector<float> positions;
        int events;
    } cases[] = {
        {"stop", 0, 16, {16, 32, 48, 64, 64}, {0.25f, 0.5f, 0.75f, 1, 1}, 1},
        {"restart", 1, 16, {16, 32, 48, 0, 16}, {0.25f, 0.5f, 0.75f, 0, 0.25f}, 1},
        {"continue", 2, 16, {16, 32, 48, 64, 80}, {0.25f, 0.5f, 0.75f, 0, 0.25f}, 1},
        {"reverse", 3, 16, {16, 32, 48, 64, 48}, {0.25f, 0.5f, 0.75f, 1, 0.75f}, 1},
        {"other", 7, 16, {16, 32, 48, 64, 64}, {0.25f, 0.5f, 0.75f, 1, 1}, 1},
        {"speed 0", 0, 0, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CodeRuns().clear();
        const int path = MakePath({{0, 0}, {64, 0}});
        CInstance* i = Make(Walker, 0, 0);
        Call("path_start", {R(path), R(c.speed), R(c.endAction), R(1)}, i);
        for (size_t step = 0; step < c.xs.size(); ++step) {
            Run_Update();
            EXPECT_FLOAT_EQ(i->x, c.xs[step]) << "step " << step;
            EXPECT_FLOAT_EQ(i->y, 0);
            EXPECT_FLOAT_EQ(i->pathState->pathPosition, c.positions[step]) << "step " << step;
        }
        EXPECT_EQ(EndOfPathEvents(), c.events);
        EXPECT_EQ(i->speed, 0);
        EXPECT_EQ(i->hspeed, 0);
        Instance_Remove(i);
    }
}

TEST_F(Motion, AnInstanceLinkedDuringTheMotionStepIsMovedInIt)
{
    // Frames with an unchanged list, then one in which an End Of Path handler adds an instance
    // behind the others: the same motion step reaches it, and every instance moves once a frame.
    CInstance* a = Make(Walker, 0, 0);
    CInstance* b = Make(Walker, 0, 100);
    CInstance* c = Make(Walker, 0, 200);
    for (CInstance* i : {a, c}) i->SetHSpeed(1);
    Run_Update();
    Run_Update();
    CInstance* late = nullptr;
    RecordingHook() = [&](const CodeRun& r) {
        if (r.codeId != int(kEndOfPathCode) || late) return;
        late = Make(Walker, 0, 300);
        late->SetHSpeed(5);
    };
    Call("path_start", {R(MakePath({{0, 100}, {0, 101}})), R(4), R(0), R(1)}, b);
    Run_Update();
    ASSERT_NE(late, nullptr);
    EXPECT_FLOAT_EQ(late->x, 5);
    EXPECT_FLOAT_EQ(late->XPrevious(), 0);
    Run_Update();
    RecordingHook() = nullptr;
    EXPECT_FLOAT_EQ(late->x, 10);
    EXPECT_FLOAT_EQ(a->x, 4);
    EXPECT_FLOAT_EQ(c->x, 4);
    EXPECT_FLOAT_EQ(c->XPrevious(), 3);
}

TEST_F(Motion, AnInstanceThatStartsToMoveMovesInTheNextMotionStep)
{
    // A standing instance is started moving by each writer a script reaches, from a Step handler
    // (the motion step of the same update moves it) or between updates, after some in which the
    // room stood still (as from a Draw event: the next update's motion step moves it).
    const int path = MakePath({{0, 0}, {64, 0}});
    // The built-in variables as scripts write them (the table is made for this test when the
    // fixture has none).
    const bool variables = Variable_BuiltIn_Find("gravity") >= 0;
    if (!variables) Variable_BuiltIn_Init();
    const auto setVariable = [](CInstance* i, const char* name, double value) {
        RValue v(value);
        ASSERT_TRUE(Variable_BuiltIn_Set(i, Variable_BuiltIn_Find(name), ARRAY_INDEX_NONE, &v));
    };
    struct Case {
        const char* name;
        std::function<void(CInstance*)> start;
        float x, y;
    } cases[] = {
        {"hspeed", [](CInstance* i) { i->SetHSpeed(3); }, 3, 0},
        {"vspeed", [](CInstance* i) { i->SetVSpeed(-2); }, 0, -2},
        {"speed", [](CInstance* i) { i->SetSpeed(2); }, 2, 0},
        {"motion_add", [](CInstance* i) { i->AddMotion(270, 5); }, 0, 5},
        {"gravity", [&](CInstance* i) { setVariable(i, "gravity", 1.5); }, 0, 1.5f},
        {"friction and speed", [&](CInstance* i) { setVariable(i, "friction", 0.5); i->SetSpeed(2); }, 1.5f, 0},
        {"path_start", [&](CInstance* i) { Call("path_start", {R(path), R(4), R(0), R(0)}, i); }, 4, 0},
    };
    for (const bool fromHandler : {true, false})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (fromHandler ? " from a Step handler" : " between updates"));
            CInstance* starter = Make(Starter, 0, 0);
            CInstance* still = Make(Wall, 10, 10);
            for (int k = 0; k < 5; ++k) Run_Update();
            EXPECT_FLOAT_EQ(still->x, 10);
            if (fromHandler)
                RecordingHook() = [&](const CodeRun& r) {
                    if (r.codeId == int(kStarterStepCode)) c.start(still);
                };
            else
                c.start(still);
            Run_Update();
            RecordingHook() = nullptr;
            EXPECT_FLOAT_EQ(still->x, 10 + c.x);
            EXPECT_FLOAT_EQ(still->y, 10 + c.y);
            EXPECT_FLOAT_EQ(still->XPrevious(), 10);
            Instance_Remove(starter);
            Instance_Remove(still);
        }
    if (!variables) Variable_BuiltIn_Reset();
}

TEST_F(Motion, StoppedAndRestartedInstancesAndPathsOverUpdatesOfAnUnchangedRoom)
{
    // Over many updates of a room whose list does not change: an instance that stops stays
    // where it is, and moves again as soon as it is given a speed again; an instance on a path
    // has its position before taken at every update, up to and past the path's end.
    CInstance* mover = Make(Wall, 0, 0);
    CInstance* walker = Make(Walker, 0, 50);
    mover->SetHSpeed(2);
    Call("path_start", {R(MakePath({{0, 50}, {640, 50}})), R(16), R(0), R(1)}, walker);
    float expected = 0;
    for (int update = 0; update < 100; ++update) {
        SCOPED_TRACE(update);
        if (update == 10) mover->SetHSpeed(0);
        if (update == 60) mover->SetHSpeed(-1);
        const float before = walker->pathState->pathPosition;
        Run_Update();
        expected += update < 10 ? 2 : update < 60 ? 0 : -1;
        ASSERT_FLOAT_EQ(mover->x, expected);
        ASSERT_FLOAT_EQ(walker->pathState->pathPositionPrevious, before);
    }
    EXPECT_FLOAT_EQ(walker->x, 640);
    EXPECT_EQ(EndOfPathEvents(), 1);
    // A path started on an instance that was standing all along.
    Call("path_start", {R(MakePath({{0, 0}, {0, 64}})), R(8), R(0), R(1)}, mover);
    Run_Update();
    EXPECT_FLOAT_EQ(mover->y, 8);
    Run_Update();
    EXPECT_FLOAT_EQ(mover->pathState->pathPositionPrevious, 0.125f);
}

TEST_F(Motion, AnInstanceStartedByAnEndOfPathHandlerMovesOnlyWhenItComesLater)
{
    // As in a walk over the whole list: the motion step has passed the one before the walker
    // already and reaches the one behind it.
    CInstance* before = Make(Wall, 0, 0);
    CInstance* walker = Make(Walker, 0, 100);
    CInstance* behind = Make(Wall, 0, 200);
    Run_Update();
    RecordingHook() = [&](const CodeRun& r) {
        if (r.codeId != int(kEndOfPathCode)) return;
        before->SetHSpeed(5);
        behind->SetHSpeed(5);
    };
    Call("path_start", {R(MakePath({{0, 100}, {4, 100}})), R(4), R(0), R(1)}, walker);
    Run_Update();
    RecordingHook() = nullptr;
    ASSERT_EQ(EndOfPathEvents(), 1);
    EXPECT_FLOAT_EQ(before->x, 0);
    EXPECT_FLOAT_EQ(behind->x, 5);
    Run_Update();
    EXPECT_FLOAT_EQ(before->x, 5);
    EXPECT_FLOAT_EQ(behind->x, 10);
}

TEST_F(Motion, PathStartPlacementScaleAndEnd)
{
    const int path = MakePath({{10, 10}, {10, 50}});
    CInstance* i = Make(Walker, 100, 100);
    // Absolute start backwards: the instance stands on the last point.
    Call("path_start", {R(path), R(-4), R(0), R(1)}, i);
    EXPECT_FLOAT_EQ(i->x, 10);
    EXPECT_FLOAT_EQ(i->y, 50);
    EXPECT_FLOAT_EQ(i->pathState->pathPosition, 1);
    Run_Update();
    EXPECT_FLOAT_EQ(i->y, 46);
    EXPECT_FLOAT_EQ(i->direction, 90);      // up the screen
    // Relative start: the path's first point lies where the instance stands.
    i->SetPosition(200, 200);
    Call("path_start", {R(path), R(4), R(0), R(0)}, i);
    Run_Update();
    EXPECT_FLOAT_EQ(i->x, 200);
    EXPECT_FLOAT_EQ(i->y, 204);
    // path_end keeps the position and the speed; only the index goes.
    Call("path_end", {}, i);
    EXPECT_EQ(i->pathState->pathIndex, -1);
    EXPECT_FLOAT_EQ(i->pathState->pathSpeed, 4);
    Run_Update();
    EXPECT_FLOAT_EQ(i->y, 204);
    // A negative scale ends the path at once; a missing path too.
    i->StartPath(path, 4, -1, 0, true, 0);
    EXPECT_EQ(i->pathState->pathIndex, -1);
    i->StartPath(path + 5, 4, 1, 0, true, 0);
    EXPECT_EQ(i->pathState->pathIndex, -1);
    // Scale 0 with speed 0 stays put rather than going to a position that is not a number.
    i->StartPath(path, 0, 0, 0, true, 0);
    Run_Update();
    EXPECT_FLOAT_EQ(i->pathState->pathPosition, 0);
    EXPECT_FLOAT_EQ(i->y, 204);
}

// ---- Movement built-ins ----------------------------------------------------------------------

TEST_F(Motion, SnapWrapAndMotion)
{
    CInstance* i = Make(Walker, 23, 5);
    const struct { float x; float hsnap; float expect; } snaps[] = {{23, 16, 16}, {24, 16, 32}, {40, 16, 32}, {56, 16, 64}, {7, 0, 7}};
    for (const auto& s : snaps) {
        i->SetPosition(s.x, 5);
        Call("move_snap", {R(s.hsnap), R(0)}, i);
        EXPECT_FLOAT_EQ(i->x, s.expect) << s.x;
        EXPECT_FLOAT_EQ(i->y, 5);
    }
    room.width = 100;
    i->SetPosition(-1, 5);
    Call("move_wrap", {R(1), R(0), R(0)}, i);
    EXPECT_FLOAT_EQ(i->x, 99);
    i->SetPosition(105, 5);
    Call("move_wrap", {R(1), R(0), R(2)}, i);
    EXPECT_FLOAT_EQ(i->x, 1);

    Call("motion_set", {R(90), R(3)}, i);
    EXPECT_FLOAT_EQ(i->vspeed, -3);
    Call("motion_add", {R(0), R(4)}, i);
    EXPECT_FLOAT_EQ(i->speed, 5);
    i->SetPosition(0, 0);
    Call("move_towards_point", {R(0), R(10), R(2)}, i);
    EXPECT_FLOAT_EQ(i->direction, 270);
    EXPECT_FLOAT_EQ(i->vspeed, 2);
}

TEST_F(Motion, ContactOutsideAndBounce)
{
    CInstance* wall = Make(Wall, 20, 0, block);     // covers x 20..27
    CInstance* i = Make(Walker, 0, 0, block);
    Call("move_contact_solid", {R(0), R(0)}, i);
    EXPECT_FLOAT_EQ(i->x, 12);                      // touching, not overlapping
    i->SetPosition(0, 0);
    Call("move_contact_solid", {R(0), R(2.5)}, i);  // 2.5 rounds to even: two steps
    EXPECT_FLOAT_EQ(i->x, 2);
    i->SetPosition(18, 0);
    Call("move_outside_all", {R(180), R(0)}, i);
    EXPECT_FLOAT_EQ(i->x, 12);
    Call("move_outside_all", {R(180), R(0)}, i);    // already free: stays
    EXPECT_FLOAT_EQ(i->x, 12);

    // Against a vertical wall only hspeed turns; with a floor under it too, both do.
    i->SetPosition(10, 0);
    i->SetHSpeed(4);
    i->SetVSpeed(1);
    Call("move_bounce_solid", {R(0)}, i);
    EXPECT_FLOAT_EQ(i->hspeed, -4);
    EXPECT_FLOAT_EQ(i->vspeed, 1);
    Make(Wall, 0, 10, block);
    Make(Wall, 8, 10, block);
    i->SetPosition(10, 0);
    i->SetHSpeed(4);
    i->SetVSpeed(4);
    Call("move_bounce_solid", {R(0)}, i);
    EXPECT_FLOAT_EQ(i->hspeed, -4);
    EXPECT_FLOAT_EQ(i->vspeed, -4);
    (void)wall;
}

TEST_F(Motion, MoveAndCollide)
{
    CInstance* wall = Make(Wall, 20, -20, block);
    wall->SetImageYScale(6);                        // a tall wall, x 20..27
    CInstance* i = Make(Walker, 11, 0, block);
    RValue hits = Call("move_and_collide", {R(5), R(0), R(Wall)}, i);
    ASSERT_EQ(RValue_ArrayLength(&hits), 1);        // met on several attempts, listed once
    EXPECT_EQ(hits.arr->ElementAt(0)->i32, wall->id);
    EXPECT_LT(i->x, 13.0f);
    RValue none = Call("move_and_collide", {R(0), R(0), R(Wall)}, i);
    EXPECT_EQ(RValue_ArrayLength(&none), 0);
    // max_x bounds the horizontal travel from the start.
    i->SetPosition(-40, 0);
    Call("move_and_collide", {R(10), R(0), R(Wall), R(4), R(0), R(0), R(2), R(-1)}, i);
    EXPECT_FLOAT_EQ(i->x, -38);
    RValue_FreeIfRef(&hits);
    RValue_FreeIfRef(&none);
}

// ---- Planning --------------------------------------------------------------------------------

TEST_F(Motion, PointDirectionAndSettings)
{
    const struct { float x2, y2, expect; } dirs[] = {{0, 5, 270}, {-1, 0, 180}, {1, -1, 45}, {0, 0, 0}, {1, 0, 0}};
    for (const auto& d : dirs) EXPECT_FLOAT_EQ(Motion_PointDirection(0, 0, d.x2, d.y2), d.expect) << d.x2 << "," << d.y2;
    Call("mp_potential_settings", {R(0), R(0), R(0), R(0)});
    EXPECT_EQ(g_PotentialSettings.maxrot, 1);
    EXPECT_EQ(g_PotentialSettings.rotstep, 1);
    EXPECT_EQ(g_PotentialSettings.ahead, 1);
    EXPECT_FALSE(g_PotentialSettings.onspot);
}

TEST_F(Motion, LinearStepsAndPaths)
{
    CInstance* i = Make(Walker, 0, 0, block);
    EXPECT_EQ(Number("mp_linear_step", {R(3), R(0), R(5), R(0)}, i), 1);   // within one step: onto the goal
    EXPECT_FLOAT_EQ(i->x, 3);
    Make(Wall, 20, 0, block);
    // Goal occupied: the step stays and still reports the goal in reach.
    i->SetPosition(17, 0);
    EXPECT_EQ(Number("mp_linear_step", {R(20), R(0), R(5), R(0)}, i), 1);
    EXPECT_FLOAT_EQ(i->x, 17);
    // A path blocked after two steps: start and two steps, instance back at its start.
    i->SetPosition(0, 0);
    const int path = MakePath({});
    EXPECT_EQ(Number("mp_linear_path", {R(path), R(40), R(0), R(5), R(0)}, i), 0);
    EXPECT_EQ(Path_Data(path)->GetPointCount(), 3);
    EXPECT_FLOAT_EQ(Path_Data(path)->GetPoint(2).x, 10);
    EXPECT_FLOAT_EQ(i->x, 0);
    // A free run reaches the goal.
    EXPECT_EQ(Number("mp_linear_path", {R(path), R(0), R(-12), R(5), R(0)}, i), 1);
    EXPECT_FLOAT_EQ(Path_Data(path)->GetPoint(Path_Data(path)->GetPointCount() - 1).y, -12);
    // A path index naming no path raises and writes nothing.
    Call("mp_linear_path", {R(path + 9), R(0), R(0), R(5), R(0)}, i);
    EXPECT_STREQ(Error_LastMessage(), "Trying to assign to a non-existing path.");
}

TEST_F(Motion, PotentialPlanningTurnsAroundObstacles)
{
    Motion_PotentialSettings(30, 10, 3, true);
    CInstance* i = Make(Walker, 0, 0, block);
    i->SetDirection(180);                           // facing away: the step keeps within maxrot
    EXPECT_EQ(Number("mp_potential_step", {R(100), R(0), R(4), R(0)}, i), 0);
    EXPECT_FLOAT_EQ(i->direction, 210);
    EXPECT_NEAR(i->x, -3.4641016f, 1e-5);
    // Hemmed in on every side but behind: it turns on the spot by maxrot.
    Motion_PotentialSettings(30, 10, 1, true);
    i->SetPosition(0, 0);
    i->SetDirection(0);
    CInstance* wall = Make(Wall, 6, -6, block);
    wall->SetImageYScale(2);
    EXPECT_EQ(Number("mp_potential_step", {R(100), R(0), R(4), R(0)}, i), 0);
    EXPECT_FLOAT_EQ(i->direction, 30);
    EXPECT_FLOAT_EQ(i->x, 0);
    Instance_Remove(wall);
    Motion_PotentialSettings(30, 10, 3, true);
    i->SetPosition(0, 0);
    // A wall across the straight line: the path goes around it and ends on the goal.
    Make(Wall, 30, -4, block);
    i->SetDirection(0);
    const int path = MakePath({});
    EXPECT_EQ(Number("mp_potential_path", {R(path), R(80), R(0), R(4), R(4), R(0)}, i), 1);
    const CPath* p = Path_Data(path);
    EXPECT_FLOAT_EQ(p->GetPoint(p->GetPointCount() - 1).x, 80);
    EXPECT_FLOAT_EQ(i->x, 0);
    EXPECT_FLOAT_EQ(i->direction, 0);
    // Walled in: no progress for long enough gives up.
    for (auto [x, y] : {std::pair{10, 0}, {-10, 0}, {0, 10}, {0, -10}, {10, 10}, {-10, -10}, {10, -10}, {-10, 10}})
        Make(Wall, float(x), float(y), block);
    EXPECT_EQ(Number("mp_potential_path", {R(path), R(80), R(0), R(4), R(100), R(0)}, i), 0);
}

// ---- Motion grids ----------------------------------------------------------------------------

TEST_F(Motion, GridRectanglesCellsAndTable)
{
    const struct { int x1, y1, x2, y2; std::vector<std::pair<int, int>> blocked; } rects[] = {
        {40, 40, 10, 10, {{0, 0}, {0, 1}, {1, 0}, {1, 1}}},
        {-20, -20, -10, -10, {{0, 0}}},
        {-50, -50, -40, -40, {}},
    };
    for (const auto& r : rects) {
        const int g = Number("mp_grid_create", {R(0), R(0), R(10), R(10), R(32), R(32)});
        Call("mp_grid_add_rectangle", {R(g), R(r.x1), R(r.y1), R(r.x2), R(r.y2)});
        int blocked = 0;
        for (int h = 0; h < 10; ++h)
            for (int v = 0; v < 10; ++v) blocked += MotionGrid_GetCell(g, h, v) == -1;
        EXPECT_EQ(blocked, int(r.blocked.size())) << r.x1;
        for (auto [h, v] : r.blocked) EXPECT_EQ(MotionGrid_GetCell(g, h, v), -1);
        Call("mp_grid_destroy", {R(g)});
    }
    const int a = MotionGrid_Create(0, 0, 2, 2, 8, 8), b = MotionGrid_Create(0, 0, 2, 2, 8, 8);
    MotionGrid_Destroy(a);
    EXPECT_EQ(MotionGrid_Create(0, 0, 2, 2, 8, 8), a);   // ids are reused
    EXPECT_EQ(Number("mp_grid_get_cell", {R(b), R(2), R(0)}), -1);   // outside reads as blocked
    EXPECT_EQ(Number("mp_grid_get_cell", {R(99), R(0), R(0)}), -1);
    // An instance whose box ends within 0.0001 of a border blocks only its own cells.
    CInstance* i = Make(Wall, 0, 0, block);             // box 0..7
    const int g = MotionGrid_Create(0, 0, 4, 4, 8, 8);
    Call("mp_grid_add_instances", {R(g), R(Wall), R(0)});
    EXPECT_EQ(MotionGrid_GetCell(g, 0, 0), -1);
    EXPECT_EQ(MotionGrid_GetCell(g, 1, 0), 0);
    EXPECT_EQ(MotionGrid_GetCell(g, 0, 1), 0);
    (void)i;
}

TEST_F(Motion, GridPathsFindRoutesAndRefuseBlockedOnes)
{
    // 5 x 5 cells of 10: a wall down column 2 with a gap at the bottom row.
    const int g = MotionGrid_Create(0, 0, 5, 5, 10, 10);
    for (int v = 0; v < 4; ++v) MotionGrid_AddCell(g, 2, v);
    const int path = MakePath({});
    struct Case {
        const char* name;
        int xs, ys, xg, yg;
        bool diag, found;
        int points;                         // start, cell centres, goal
    } cases[] = {
        {"same cell", 3, 4, 7, 6, false, true, 2},
        {"around the wall", 5, 5, 45, 5, false, true, 13},
        {"diagonals keep off the corners", 5, 5, 45, 5, true, true, 11},
        {"start blocked", 25, 5, 45, 5, false, false, 0},
        {"goal outside", 5, 5, 50, 5, false, false, 0},
    };
    const auto cellOf = [](float x, float y) { return std::pair{int(x) / 10, int(y) / 10}; };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Path_Data(path)->Clear();
        EXPECT_EQ(Number("mp_grid_path", {R(g), R(path), R(c.xs), R(c.ys), R(c.xg), R(c.yg), R(c.diag)}), c.found ? 1 : 0);
        const CPath* p = Path_Data(path);
        ASSERT_EQ(p->GetPointCount(), c.points);
        if (!c.found) continue;
        EXPECT_FLOAT_EQ(p->GetPoint(0).x, float(c.xs));
        EXPECT_FLOAT_EQ(p->GetPoint(c.points - 1).y, float(c.yg));
        for (int k = 1; k < c.points; ++k) {
            const auto [h0, v0] = cellOf(p->GetPoint(k - 1).x, p->GetPoint(k - 1).y);
            const auto [h1, v1] = cellOf(p->GetPoint(k).x, p->GetPoint(k).y);
            EXPECT_EQ(MotionGrid_GetCell(g, h1, v1), 0) << k;
            EXPECT_LE(std::abs(h1 - h0) + std::abs(v1 - v0), c.diag ? 2 : 1) << k;
            if (h1 != h0 && v1 != v0) {      // a diagonal: both corner cells free
                EXPECT_EQ(MotionGrid_GetCell(g, h1, v0), 0) << k;
                EXPECT_EQ(MotionGrid_GetCell(g, h0, v1), 0) << k;
            }
        }
    }
    // A free goal walled in: refused, and no label is left behind.
    MotionGrid_AddCell(g, 2, 4);
    EXPECT_FALSE(MotionGrid_Path(g, Path_Data(path), 5, 5, 45, 5, true));
    for (int h = 0; h < 5; ++h)
        for (int v = 0; v < 5; ++v) EXPECT_LE(MotionGrid_GetCell(g, h, v), 0);
    // A path index naming no path raises before the grid is touched.
    Error_ClearLast();
    Call("mp_grid_path", {R(g), R(path + 3), R(5), R(5), R(45), R(5), R(0)});
    EXPECT_STREQ(Error_LastMessage(), "Trying to assign to a non-existing path.");
}

TEST_F(Motion, GridToDsGrid)
{
    const int g = MotionGrid_Create(0, 0, 3, 2, 8, 8);
    MotionGrid_AddCell(g, 1, 1);
    const int ds = DsGrid_Create(3, 2), other = DsGrid_Create(2, 2);
    Call("mp_grid_to_ds_grid", {R(g), R(ds)});
    EXPECT_EQ(DsGrid_Get(ds)->Cell(1, 1)->AsReal(), -1);
    EXPECT_EQ(DsGrid_Get(ds)->Cell(0, 1)->AsReal(), 0);
    Call("mp_grid_to_ds_grid", {R(g), R(other)});
    EXPECT_STREQ(Error_LastMessage(), "Error, grid sizes do not match (mp_grid_to_ds_grid) ");
    EXPECT_EQ(DsGrid_Get(other)->Cell(1, 1)->AsReal(), 0);
    Call("mp_grid_to_ds_grid", {R(g + 1), R(ds)});
    EXPECT_STREQ(Error_LastMessage(), "Invalid source or destination grid");
}

} // namespace
