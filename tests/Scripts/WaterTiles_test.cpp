// The map cell, end to end: its shore frames, painting and erasing with their console lines and
// records, and the guards of a held button and an open dialog.
#include "tests/Scripts/EditorRun.h"

using namespace editorrun;

namespace {

// The edge frame of cell k on an empty map: the ring of the grid shows its outer sides.
int EdgeFrame(int k)
{
    const int column = k % 80, row = k / 80;
    const bool up = row == 0, down = row == 59, left = column == 0, right = column == 79;
    if (up && left) return 6;
    if (up && right) return 7;
    if (down && left) return 12;
    if (down && right) return 13;
    if (up) return 0;
    if (down) return 1;
    if (left) return 3;
    if (right) return 2;
    return 15;
}

int PiecesAt(int object, float x, float y)
{
    int n = 0;
    for (CInstance* i : Instances(object)) n += i->x == x && i->y == y;
    return n;
}

} // namespace

class WaterTiles : public EditorRun {};

TEST_F(WaterTiles, AnEmptyMapShowsItsEdgeAfterFiveStepsAndOpenWaterAfterFifteen)
{
    std::vector<int> at5, at15;
    At(4, [&] { EXPECT_EQ(Num(Cell(0), v_image_index), 15) << "the edge pass runs in the fifth step"; });
    auto frames = [](std::vector<int>& out) {
        for (CInstance* cell : Cells()) out.push_back(cell ? int(Num(cell, v_image_index)) : -1);
    };
    At(5, [&] { frames(at5); });
    At(15, [&] { frames(at15); });
    EDITOR_RUN(16);
    ASSERT_EQ(at5.size(), 4800u);
    const std::pair<int, int> named[] = {{0, 6}, {1, 0}, {79, 7}, {80, 3}, {159, 2}, {4720, 12}, {4721, 1}, {4799, 13}};
    for (auto [k, frame] : named) EXPECT_EQ(at5[size_t(k)], frame) << "cell " << k;
    for (int k = 0; k < 4800; ++k) {
        EXPECT_EQ(at5[size_t(k)], EdgeFrame(k)) << "cell " << k << " after 5 steps";
        EXPECT_EQ(at15[size_t(k)], 15) << "cell " << k << " after 15 steps";
    }
}

TEST_F(WaterTiles, HoldingTheLeftButtonPaintsOneGroundPieceAndItsShoreFollows)
{
    // Cell 242 is at (16, 24); the button stays down for several steps.
    At(12, [] {
        EXPECT_TRUE(Truth(Global_Get(v_tile_ground, 242)));
        EXPECT_FALSE(Truth(Global_Get(v_tile_ground, 243)));
        EXPECT_EQ(PiecesAt(kMapTiles, 16, 24), 1);
        EXPECT_EQ(Instances(kMapTiles).size(), 1u);
    });
    // Within 6 steps of a pointer pass the cells around the ground show its shore.
    At(40, [] {
        EXPECT_EQ(Num(Cell(243), v_image_index), 3) << "ground on the left";
        EXPECT_EQ(Num(Cell(241), v_image_index), 2) << "ground on the right";
        EXPECT_EQ(Num(Cell(162), v_image_index), 1) << "ground below";
        EXPECT_EQ(Num(Cell(322), v_image_index), 0) << "ground above";
        EXPECT_EQ(Num(Cell(242), v_image_index), 15) << "a cell's own ground is not its neighbour";
        EXPECT_EQ(Int(Self_Get(Cell(242), v_sprite_index)), 15) << "the painted cell refreshed its water sprite";
    });
    EDITOR_RUN_POINTING(41, Ev(2, Over(242)) + Ev(3, "ldown") + Ev(10, "lup"));
    EXPECT_EQ(Lines("Created Ground X:16- Y:24"), 1);
}

TEST_F(WaterTiles, ShoreFramesFollowTheGroundAroundACell)
{
    // Ground on the four sides of cell 405 (at (40, 40)), painted with one held button.
    const std::string script = Ev(2, Over(325)) + Ev(3, "ldown") + Ev(5, Over(404)) + Ev(7, Over(406)) +
                               Ev(9, Over(485)) + Ev(11, Over(405)) + Ev(11, "lup");
    At(45, [] {
        EXPECT_EQ(Num(Cell(405), v_image_index), 11) << "ground on all four sides";
        EXPECT_EQ(Num(Cell(324), v_image_index), 13) << "ground below and to the right";
        EXPECT_EQ(Num(Cell(326), v_image_index), 12) << "ground below and to the left";
        EXPECT_EQ(Num(Cell(486), v_image_index), 6) << "ground above and to the left";
        EXPECT_EQ(Num(Cell(325), v_image_index), 15);
        // The pointer over cell 405's square: the last cell whose 16-pixel square holds it.
        const Local position = Global_Get(v_tile_position);
        EXPECT_EQ(RValue_GetKind(&position), RVK_OBJECT);
        EXPECT_EQ(Int(Target_Get(position, v_tile_id)), 405);
    });
    EDITOR_RUN_POINTING(46, script);
    for (const char* line : {"Created Ground X:40- Y:32", "Created Ground X:32- Y:40", "Created Ground X:48- Y:40",
                             "Created Ground X:40- Y:48"})
        EXPECT_EQ(Lines(line), 1) << line;
    EXPECT_EQ(Lines("Created Ground X:40- Y:40"), 0) << "the button went up before the pointer reached it";
}

TEST_F(WaterTiles, TheRightButtonErasesTheGroundAndTheSandOnIt)
{
    At(6, [] {
        ASSERT_TRUE(Truth(Global_Get(v_tile_ground, 242)));
        Global_Set(v_tool, 2);
    });
    At(10, [] {
        EXPECT_TRUE(Truth(Global_Get(v_tile_sand, 242))) << "sand goes onto ground";
        EXPECT_FALSE(Truth(Global_Get(v_tile_deep_water, 242))) << "no deep water where there is ground";
        Global_Set(v_tool, 1);
    });
    At(16, [] {
        EXPECT_FALSE(Truth(Global_Get(v_tile_ground, 242)));
        EXPECT_FALSE(Truth(Global_Get(v_tile_sand, 242)));
        EXPECT_TRUE(Instances(kMapTiles).empty());
    });
    EDITOR_RUN_POINTING(17, Ev(2, Over(242)) + Ev(3, "ldown") + Ev(11, "lup") + Ev(12, "rdown") + Ev(15, "rup"));
    EXPECT_EQ(Lines("Created Sand X:16- Y:24"), 1);
    EXPECT_EQ(Lines("Deleted Ground X:16- Y:24"), 1);
    EXPECT_EQ(Lines("Deleted Sand X:16- Y:24"), 1);
}

// A held button over water places one deep-water piece, not one per step.
TEST_F(WaterTiles, DeepWaterIsPaintedOnceWhileTheButtonIsHeld)
{
    At(1, [] { Global_Set(v_tool, 2); });
    At(10, [] {
        EXPECT_TRUE(Truth(Global_Get(v_tile_deep_water, 242)));
        EXPECT_EQ(PiecesAt(2, 16, 24), 1);
        EXPECT_EQ(Int(Self_Get(Instances(2).at(0), v_tile_id)), 242);
    });
    At(16, [] {
        EXPECT_FALSE(Truth(Global_Get(v_tile_deep_water, 242)));
        EXPECT_TRUE(Instances(2).empty());
    });
    EDITOR_RUN_POINTING(17, Ev(2, Over(242)) + Ev(3, "ldown") + Ev(9, "lup") + Ev(12, "rdown") + Ev(14, "rup"));
    EXPECT_EQ(Lines("Created Deep Water X:16- Y:24"), 1);
    EXPECT_EQ(Lines("Deleted Deep Water X:16- Y:24"), 1);
}

// While a dialog is open neither button changes the map.
TEST_F(WaterTiles, AnOpenDialogBlocksErasingAsWellAsPainting)
{
    At(6, [] {
        ASSERT_TRUE(Truth(Global_Get(v_tile_ground, 242)));
        Command_CreateLayerByName(kChangeSize, 200, 160, "Instances", nullptr, nullptr);
        ASSERT_TRUE(Truth(Global_Get(v_block_all)));
    });
    At(14, [] {
        EXPECT_TRUE(Truth(Global_Get(v_tile_ground, 242)));
        EXPECT_EQ(PiecesAt(kMapTiles, 16, 24), 1);
        EXPECT_FALSE(Truth(Global_Get(v_tile_ground, 243)));
    });
    EDITOR_RUN_POINTING(15, Ev(2, Over(242)) + Ev(3, "ldown") + Ev(5, "lup") + Ev(8, "rdown") + Ev(10, "rup") +
                          Ev(11, Over(243)) + Ev(11, "ldown") + Ev(13, "lup"));
    EXPECT_EQ(Lines("Deleted Ground X:16- Y:24"), 0);
    EXPECT_EQ(Lines("Created Ground X:24- Y:24"), 0);
}

// An object wider than its cell, erased through the cell next to it, clears the record of the cell
// it was painted from.
TEST_F(WaterTiles, ErasingAWideObjectClearsTheRecordItWasPaintedFrom)
{
    At(1, [] {
        Global_Set(v_tool, 4);
        Global_Set(v_objects, 1);   // mountains
        Global_Set(v_objects_index, 3);
    });
    At(6, [] {
        ASSERT_EQ(Instances(kMapObjects).size(), 1u);
        CInstance* mountain = Instances(kMapObjects).at(0);
        EXPECT_EQ(Int(Self_Get(mountain, v_tile_id)), 242);
        EXPECT_EQ(Num(mountain, v_depth), -24);
        EXPECT_EQ(Int(Self_Get(mountain, v_sprite_index)), 33);
        EXPECT_EQ(Num(mountain, v_image_index), 3);
        mountain->SetImageXScale(2);   // now it reaches over cell 243
    });
    At(12, [] {
        EXPECT_TRUE(Instances(kMapObjects).empty());
        const Local painted = Global_Get(v_tile_object, 242);
        EXPECT_FALSE(Truth(Index(painted, 0)));
        EXPECT_EQ(Int(Index(painted, 1)), -4);
        EXPECT_EQ(Int(Index(painted, 2)), 0);
    });
    EDITOR_RUN_POINTING(13, Ev(2, Over(242)) + Ev(3, "ldown") + Ev(4, "lup") + Ev(8, Over(243)) + Ev(8, "rdown") +
                          Ev(9, "rup"));
    EXPECT_EQ(Lines("Created Object X:16- Y:24"), 1);
    EXPECT_EQ(Lines("Deleted Object X:24- Y:24"), 1);
}
