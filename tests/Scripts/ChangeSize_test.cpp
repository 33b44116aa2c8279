// The map-size dialog end to end: its arrow buttons step through the eleven sizes, wrapping at both
// ends; Enter closes it and releases the editor.
#include "tests/Scripts/EditorRun.h"

using namespace editorrun;

class ChangeSize : public EditorRun {};

TEST_F(ChangeSize, TheArrowsStepThroughTheSizesAndBack)
{
    At(1, [] {
        Command_CreateLayerByName(kChangeSize, 200, 160, "Instances", nullptr, nullptr);
        EXPECT_TRUE(Truth(Global_Get(v_block_all)));
        EXPECT_EQ(Num(Instances(kChangeSize).at(0), v_depth), -6000);
    });
    // The panel is at (200, 128): ">>" from (216, 152) to (248, 164), "<<" from (152, 152) to (184, 164).
    std::string script = Ev(2, "mousemove " + Point(232, 158));
    std::vector<int> seen;
    for (int click = 0; click < 11; ++click) {
        const int f = 3 + 2 * click;
        script += Ev(f, "ldown") + Ev(f + 1, "lup");
        At(f + 2, [&] { seen.push_back(Int(Global_Get(v_map_type))); });
    }
    // "<<" pressed on its top-left corner, bounds included.
    script += Ev(26, "mousemove " + Point(152, 152)) + Ev(26, "ldown") + Ev(27, "lup");
    At(28, [&] { seen.push_back(Int(Global_Get(v_map_type))); });
    script += Ev(29, "ldown") + Ev(30, "lup");
    At(31, [&] {
        seen.push_back(Int(Global_Get(v_map_type)));
        EXPECT_EQ(Instances(kChangeSize).size(), 1u) << "the arrows do not close the dialog";
    });
    script += Ev(32, "key down enter") + Ev(33, "key up enter");
    At(34, [] {
        EXPECT_TRUE(Instances(kChangeSize).empty());
        EXPECT_FALSE(Truth(Global_Get(v_block_all)));
        EXPECT_EQ(Int(Global_Get(v_map_type)), 9);
    });
    EDITOR_RUN_POINTING(35, script);
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0, 10, 9}));
}

TEST_F(ChangeSize, TheChangeButtonClosesTheDialogAndKeepsTheSize)
{
    At(1, [] {
        Global_Set(v_map_type, 4);
        Command_CreateLayerByName(kChangeSize, 200, 160, "Instances", nullptr, nullptr);
    });
    At(6, [] {
        EXPECT_TRUE(Instances(kChangeSize).empty());
        EXPECT_EQ(Int(Global_Get(v_map_type)), 4);
        EXPECT_FALSE(Truth(Global_Get(v_block_all)));
    });
    // "change" from (168, 166) to (232, 178).
    EDITOR_RUN_POINTING(7, Ev(2, "mousemove " + Point(232, 178)) + Ev(3, "ldown") + Ev(4, "lup"));
}
