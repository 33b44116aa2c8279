// The map layer objects end to end: each piece takes its sprite from the colour set when it is made
// and again 5 steps after the colour set changes; the compass and the frame object.
#include "tests/Scripts/EditorRun.h"

using namespace editorrun;

namespace {

enum { kMapWater = 0, kMapWaterDeep = 2, kMapCompass = 11, kFrame = 17, kMapRoads = 18 };

// With no instance on the map, at(0) throws, so a missing piece fails the test instead of reading
// a bad pointer.
int SpriteOf(int object) { return Int(Self_Get(Instances(object).at(0), v_sprite_index)); }

// What the controller's colour-set change does: map_color and alarm 10 of every instance.
void SwitchColourSet(int colour)
{
    // The global changes at once, but the pieces keep their old sprites until alarm 10 runs out.
    // Without a current room no alarm is set.
    Global_Set(v_map_color, colour);
    if (Run_CurrentRoom)
        for (CInstance* i = Run_CurrentRoom->activeHead; i; i = i->next) i->SetAlarm(10, 5);
}

} // namespace

class MapLayers : public EditorRun {};

TEST_F(MapLayers, SwitchingTheColourSetReskinsEveryPiece)
{
    // One held button paints ground, a road, a tree and deep water on cells 242 to 245.
    At(1, [] { Global_Set(v_tool, 1); });
    // The tool changes in the same frame as the pointer enters the next cell, so each cell gets
    // one kind of piece: the road on 243, the tree on 244, deep water on 245.
    At(4, [] { Global_Set(v_tool, 3); });
    At(6, [] { Global_Set(v_tool, 4); });   // objects 0: trees
    At(8, [] { Global_Set(v_tool, 2); });
    At(12, [] {
        EXPECT_EQ(SpriteOf(kMapTiles), 35);
        EXPECT_EQ(SpriteOf(kMapRoads), 7);
        EXPECT_EQ(SpriteOf(kMapObjects), 26);
        EXPECT_EQ(SpriteOf(kMapWaterDeep), 13);
        // Open water shows the colour set by its image index, 0 or 1, where the other pieces here
        // change their sprite.
        EXPECT_EQ(Num(Instances(kMapWater).at(0), v_image_index), 0);
        SwitchColourSet(1);
    });
    // The alarm set at frame 12 runs 5 steps: frame 16 still shows the old sprite, frame 17 the
    // new one.
    At(16, [] { EXPECT_EQ(SpriteOf(kMapTiles), 35) << "the re-skin waits 5 steps"; });
    At(17, [] {
        EXPECT_EQ(SpriteOf(kMapTiles), 16);
        EXPECT_EQ(SpriteOf(kMapRoads), 6);
        EXPECT_EQ(SpriteOf(kMapObjects), 27);
        EXPECT_EQ(SpriteOf(kMapWaterDeep), 22);
        EXPECT_EQ(Int(Self_Get(Cell(242), v_sprite_index)), 29);
        for (CInstance* water : Instances(kMapWater)) EXPECT_EQ(Num(water, v_image_index), 1);
        // Switching back restarts the alarms, so the next check is at 17 + 5 = 22.
        SwitchColourSet(0);
    });
    At(22, [] {
        EXPECT_EQ(SpriteOf(kMapTiles), 35);
        EXPECT_EQ(SpriteOf(kMapObjects), 26);
        EXPECT_EQ(Int(Self_Get(Cell(242), v_sprite_index)), 15);
        EXPECT_EQ(Num(Instances(kMapWater).at(0), v_image_index), 0);
    });
    EDITOR_RUN_POINTING(23, Ev(2, Over(242)) + Ev(2, "ldown") + Ev(4, Over(243)) + Ev(6, Over(244)) + Ev(8, Over(245)) +
                          Ev(10, "lup"));
    // The button is held for two frames or more over a cell, yet each piece may be reported only
    // once. Cell 242 is row 3, column 2 of 80 columns, hence X 2 * 8 = 16 and Y 3 * 8 = 24.
    for (const char* line : {"Created Ground X:16- Y:24", "Created Roads X:24- Y:24", "Created Object X:32- Y:24",
                             "Created Deep Water X:40- Y:24"})
        EXPECT_EQ(Lines(line), 1) << line;
}

TEST_F(MapLayers, ACompassIsPaintedOverTheMapAndEmptiesItsRecordWhenErased)
{
    At(1, [] {
        Global_Set(v_tool, 4);
        Global_Set(v_objects, 5);
        Global_Set(v_objects_index, 7);
    });
    At(5, [] {
        // A failed ASSERT leaves only this hook, before at(0); the run and its later hooks go on.
        ASSERT_EQ(Instances(kMapCompass).size(), 1u);
        CInstance* compass = Instances(kMapCompass).at(0);
        // The depth is -1500 minus the compass's y, 24 for cell 242.
        EXPECT_EQ(Num(compass, v_depth), -1500 - 24);
        EXPECT_EQ(Num(compass, v_image_index), 7);
        EXPECT_EQ(Int(Self_Get(compass, v_tile_id)), 242);
        // The cell's record holds a placed flag, then the image index.
        const Local record = Global_Get(v_tile_compass, 242);
        EXPECT_TRUE(Truth(Index(record, 0)));
        EXPECT_EQ(Int(Index(record, 1)), 7);
        EXPECT_TRUE(Instances(kMapObjects).empty()) << "category 5 is the compass, not a map object";
    });
    At(9, [] {
        EXPECT_TRUE(Instances(kMapCompass).empty());
        const Local record = Global_Get(v_tile_compass, 242);
        EXPECT_FALSE(Truth(Index(record, 0)));
        // Erasing resets the index too, so the 7 does not stay behind in an empty record.
        EXPECT_EQ(Int(Index(record, 1)), 0);
    });
    EDITOR_RUN_POINTING(10, Ev(2, Over(242)) + Ev(2, "ldown") + Ev(4, "lup") + Ev(6, "rdown") + Ev(8, "rup"));
    EXPECT_EQ(Lines("Created Compass X:16- Y:24"), 1);
    EXPECT_EQ(Lines("Deleted Compass X:16- Y:24"), 1);
}

TEST_F(MapLayers, TheFrameFollowsTheMapSizeAndHidesInTheColourSet)
{
    At(2, [] {
        ASSERT_EQ(Instances(kFrame).size(), 1u);
        EXPECT_EQ(Num(Instances(kFrame).at(0), v_depth), -3000);
        EXPECT_EQ(Num(Instances(kFrame).at(0), v_image_index), 0);
        // Only the globals are set here, no alarm: the frame has to pick up the change itself, and
        // gets 30 frames for it.
        Global_Set(v_map_type, 4);
        Global_Set(v_map_color, 1);
    });
    At(32, [] {
        EXPECT_EQ(Num(Instances(kFrame).at(0), v_image_index), 4);
        EXPECT_EQ(Num(Instances(kFrame).at(0), v_image_alpha), 0);
        Global_Set(v_map_color, 0);
    });
    At(62, [] { EXPECT_EQ(Num(Instances(kFrame).at(0), v_image_alpha), 1); });
    EDITOR_RUN(63);
}
