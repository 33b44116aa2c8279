// The controller and its user interface, end to end on the editor's own data.win.
#include "tests/Scripts/ControllerRun.h"

#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_String.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Run/Room_Class.h"
#include "Files/Run/Run_Instance.h"
#include "Scripts/Scripts_Text.h"

#include <tuple>

using controller::ClickAt;
using controller::ControllerRun;
using controller::Key;
using controller::MoveTo;

namespace {

// The changelog panel greets the user; its "Close" button is at (200, 226) of the view.
const std::string kCloseChangelog = ClickAt(2, 200, 230);

double CameraViewX(int axis)
{
    int fn = -1;
    const char* name = axis == 0 ? "camera_get_view_x" : "camera_get_view_y";
    if (!BuiltinTable_Find(name, &fn)) return -1e9;
    RValue camera;
    Variable_BuiltIn_Get(nullptr, App_VarId(v_view_camera), 1, &camera);
    RValue result;
    BuiltinTable_CallByIndex(fn, result, nullptr, nullptr, 1, &camera);
    return result.AsReal();
}

} // namespace

TEST_F(ControllerRun, StartsWithItsWindowStateAndTheChangelogBlockingInput)
{
    CONTROLLER_START("");
    Frames(2);
    HostRect client, window;
    ASSERT_TRUE(Host_GetClientRect(Window_GetHandle(), &client));
    EXPECT_EQ(client.right - client.left, 800);
    EXPECT_EQ(client.bottom - client.top, 640);
    ASSERT_TRUE(Host_GetWindowRect(Window_GetHandle(), &window));
    const HostMonitor monitor = Host_MonitorFromWindow(Window_GetHandle());
    EXPECT_NEAR((window.left + window.right) / 2.0, (monitor.work.left + monitor.work.right) / 2.0, 1.0);
    EXPECT_NEAR((window.top + window.bottom) / 2.0, (monitor.work.top + monitor.work.bottom) / 2.0, 1.0);

    EXPECT_EQ(G(v_tool), 1);
    EXPECT_EQ(G(v_version), 2);
    EXPECT_TRUE(GB(v_block_all));   // the changelog is open
    EXPECT_EQ(G(v_min_x), 200);     // the bounds of "640x480", set by the first End Step
    EXPECT_EQ(G(v_max_x), 456);
    EXPECT_EQ(G(v_max_y), 320);
    EXPECT_EQ(Controller(v_x), 200);
    EXPECT_EQ(G(v_camx), 0);
    EXPECT_EQ(G(v_camy), 0);
    // The grid: cell k at (8 (k mod 80), 8 (k div 80)), each with its own records.
    for (auto [k, x, y] : {std::tuple{0, 0, 0}, {79, 632, 0}, {80, 0, 8}, {4799, 632, 472}}) {
        const Local cell = Call(nullptr, nullptr, f_instance_nearest, x, y, 7);
        EXPECT_EQ(Real(Target_Get(cell, v_x)), x);
        EXPECT_EQ(Real(Target_Get(cell, v_y)), y);
        EXPECT_EQ(Real(Target_Get(cell, v_tile_id)), k);
    }
    Global_SetNested(v_tile_object, 79, 0, true);
    EXPECT_FALSE(Truth(Index(Global_Get(v_tile_object, 80), 0)));
    EXPECT_TRUE(Truth(Index(Global_Get(v_tile_object, 79), 0)));

    double x = 0, y = 0;
    EXPECT_TRUE(Drawn("Changelog V2", &x, &y));
    EXPECT_EQ(x, 200);
    EXPECT_EQ(y, 79);
    EXPECT_TRUE(Drawn("Close", &x, &y));
    EXPECT_EQ(y, 226);
    EXPECT_TRUE(Drawn("Draw Map", &x, &y));   // the status line under the changelog
    EXPECT_EQ(y, 311);
}

TEST_F(ControllerRun, TheChangelogsCloseGivesTheInputBack)
{
    // Keys while the changelog is open do nothing; a press on Close released outside it does not
    // close; after Close the keys move the anchor.
    CONTROLLER_START(Key(1, "right") + "frame 2 mousemove 400 460\nframe 2 ldown\nframe 3 mousemove 400 500\nframe 3 lup\n" +
          ClickAt(5, 200, 230) + Key(9, "right"));
    Frames(5);
    EXPECT_TRUE(GB(v_block_all));
    Frames(2);
    EXPECT_EQ(Controller(v_x), 200);
    EXPECT_FALSE(GB(v_block_all));
    EXPECT_FALSE(GB(v_blocked));
    Frames(5);
    EXPECT_EQ(Controller(v_x), 208);
}

TEST_F(ControllerRun, TheEndStepBoundsTheAnchorByTheMapSizeAndPicksToolsByKey)
{
    CONTROLLER_START(kCloseChangelog + Key(6, "s") + "frame 9 key down 1\nframe 9 key down 3\nframe 10 key up 1\nframe 10 key up 3\n" +
          Key(12, "2") + Key(14, "o"));
    Frames(8);
    EXPECT_EQ(G(v_tool), 6);   // S is the Save tool's key, not the sand tool's
    Frames(3);
    EXPECT_EQ(G(v_tool), 3);   // 1 and 3 in one step: the later row wins
    Frames(2);
    EXPECT_EQ(G(v_tool), 2);
    Frames(2);
    EXPECT_EQ(G(v_tool), 4);
    // A smaller map pulls the anchor into its bounds at the next End Step.
    Target_Set(nullptr, nullptr, Local(8), v_x, 456);
    Target_Set(nullptr, nullptr, Local(8), v_y, 320);
    Global_Set(v_map_type, 10);   // "400x360"
    Frames(1);
    EXPECT_EQ(Controller(v_x), 216);
    EXPECT_EQ(Controller(v_y), 208);
    EXPECT_EQ(G(v_max_x), 216);
    EXPECT_EQ(G(v_max_y), 208);
}

TEST_F(ControllerRun, ArrowsAndTheWheelMoveTheViewWithinTheMapsBounds)
{
    std::string script = kCloseChangelog;
    for (int i = 0; i < 40; ++i) {   // both keys in one frame: the script's frames never decrease
        const std::string f = std::to_string(6 + 2 * i), up = std::to_string(7 + 2 * i);
        script += "frame " + f + " key down right\nframe " + f + " key down down\n";
        script += "frame " + up + " key up right\nframe " + up + " key up down\n";
    }
    CONTROLLER_START(script);
    Frames(6 + 2 * 40 + 3);
    EXPECT_EQ(Controller(v_x), 456);   // max_x of "640x480"
    EXPECT_EQ(Controller(v_y), 320);
    EXPECT_EQ(G(v_camx), 256);         // the room's right edge: 656 - 400
    EXPECT_EQ(G(v_camy), 160);
    if (CameraViewX(0) > -1e9) {
        EXPECT_EQ(CameraViewX(0), 256);
        EXPECT_EQ(CameraViewX(1), 160);
    }
}

TEST_F(ControllerRun, WheelScrollsUpAndDownAndShiftWheelLeftAndRight)
{
    const std::string script = kCloseChangelog + "frame 6 wheel -1\n" + "frame 8 wheel -1\n" + "frame 10 key down lshift\n" +
                               "frame 10 wheel -1\n" + "frame 12 wheel 1\nframe 13 key up lshift\n" + "frame 14 wheel 1\n" +
                               "frame 16 wheel 1\n";
    CONTROLLER_START(script);
    Frames(8);
    EXPECT_EQ(Controller(v_y), 168);
    EXPECT_EQ(G(v_camy), 8);   // the wheel reaches the camera in the same frame
    Frames(2);
    EXPECT_EQ(Controller(v_y), 176);
    Frames(2);
    EXPECT_EQ(Controller(v_x), 208);   // Shift: sideways
    EXPECT_EQ(Controller(v_y), 176);
    Frames(2);
    EXPECT_EQ(Controller(v_x), 200);
    Frames(4);
    EXPECT_EQ(Controller(v_y), 160);   // held at min_y
    EXPECT_EQ(G(v_camy), 0);
}

TEST_F(ControllerRun, ToolsWithoutAPanelOpenTheirDialogs)
{
    // Tool 8 opens the clear dialog and returns to tool 1; tool 7 opens one export dialog only.
    CONTROLLER_START(kCloseChangelog + ClickAt(6, 10, 170) + ClickAt(10, 10, 150) + ClickAt(14, 10, 150));
    Frames(8);
    EXPECT_EQ(G(v_tool), 1);
    EXPECT_TRUE(Truth(Call(nullptr, nullptr, f_instance_exists, 5)));
    Call(nullptr, nullptr, f_instance_destroy, 5);
    Global_Set(v_block_all, false);   // whatever the dialog did, the bar takes clicks again
    Frames(8);
    EXPECT_EQ(G(v_tool), 7);
    int dialogs = 0;
    CInstance* self = nullptr;
    CInstance* other = nullptr;
    With(self, other, Local(14), [&] { ++dialogs; });
    EXPECT_EQ(dialogs, 1);
}

TEST_F(ControllerRun, AToolBarClickSelectsTheToolAndTheBarBlocksPainting)
{
    // Button i of the tool bar is the 20-pixel square at (0, 20 i) of the view.
    CONTROLLER_START(kCloseChangelog + ClickAt(6, 10, 70) + "frame 10 mousemove 400 200\n");
    Frames(8);
    EXPECT_EQ(G(v_tool), 3);
    EXPECT_TRUE(GB(v_blocked));
    Frames(4);
    EXPECT_FALSE(GB(v_blocked));
    EXPECT_EQ(G(v_tool), 3);
}

TEST_F(ControllerRun, ThePointerPositionIsShownFromTheMapsCorner)
{
    CONTROLLER_START(kCloseChangelog + MoveTo(6, 10, 5) + MoveTo(8, 116, 58));
    Frames(8);
    EXPECT_TRUE(Drawn("X:0"));   // below 0 shows 0
    EXPECT_TRUE(Drawn("Y:0"));
    Frames(2);
    double x = 0, y = 0;
    EXPECT_TRUE(Drawn("X:100", &x, &y));
    EXPECT_EQ(x, 22);
    EXPECT_EQ(y, 311);
    EXPECT_TRUE(Drawn("Y:50", &x, &y));
    EXPECT_EQ(x, 50);
}

TEST_F(ControllerRun, SettingsShowTheMapAndToggleItsType)
{
    // The type's "Change" is the button at (340, 276) of the view.
    CONTROLLER_START(kCloseChangelog + ClickAt(6, 10, 10) + ClickAt(10, 340, 280));
    Frames(4);
    Global_Set(v_map_name, Txt(t_changelog_Create_v1));   // a long name: "Welcome Realmsmith! ..."
    Frames(4);
    EXPECT_TRUE(Drawn("Name: Welcome Realms..."));   // 20 characters, then "..."
    EXPECT_TRUE(Drawn("Map Type: Paper"));
    Frames(4);
    EXPECT_EQ(G(v_map_color), 1);
    EXPECT_EQ(Real(Target_Get(Local(8), v_alarm, 10)), 5);   // armed for every instance
    EXPECT_EQ(Real(Target_Get(Local(7), v_alarm, 10)), 5);
    Frames(1);
    EXPECT_TRUE(Drawn("Map Type: Color"));   // the type line is drawn before its button
    EXPECT_EQ(Real(Target_Get(Local(7), v_alarm, 10)), 4);
}

TEST_F(ControllerRun, ThePalettesShowTheirGridsAndTheBannersInRowsOfTwenty)
{
    // Tool 4: category 5 (the compass) shows its own palette sprite, 30; flip to the top and back.
    CONTROLLER_START(kCloseChangelog + ClickAt(6, 10, 90) + ClickAt(10, 290, 310) + ClickAt(14, 390, 193) + ClickAt(18, 10, 110) +
          ClickAt(22, 380, 97) + ClickAt(26, 390, 126) + ClickAt(30, 380, 312));
    RunTo(8);
    EXPECT_EQ(G(v_tool), 4);
    EXPECT_EQ(FramesOf(26).size(), 30u);   // trees of the paper set
    RunTo(13);                             // the category column is drawn after the grid
    EXPECT_EQ(G(v_objects), 5);
    EXPECT_EQ(FramesOf(30).size(), 30u);   // the category's entry of objects_sprite
    EXPECT_TRUE(FramesOf(1).empty()) << "the compass sprite is the preview's, not the grid's";
    RunTo(16);
    EXPECT_TRUE(Eq(Global_Get(v_ui_position), Txt(t_realmsmith_Draw_Top)));
    // Tool 5: rows of 20 pixels; the top layout shows banners 0 to 17, the bottom one all 24 (the
    // rows of 18 to 23 below the view).
    RunTo(20);
    EXPECT_EQ(G(v_tool), 5);
    RunTo(24);
    EXPECT_EQ(G(v_banner_index), 14);      // (380, 97): column 2, row 4
    EXPECT_EQ(FramesOf(28).size(), 18u);
    RunTo(28);
    EXPECT_TRUE(Eq(Global_Get(v_ui_position), Txt(t_realmsmith_Draw_Bottom)));
    RunTo(32);
    EXPECT_EQ(G(v_banner_index), 17);   // (380, 312): column 2, row 5, the last row inside the view
    EXPECT_EQ(FramesOf(28).size(), 24u);
}

TEST_F(ControllerRun, ThePanelsDrawTheirTexts)
{
    // Settings (tool 0), then Controls (9), then License (10).
    CONTROLLER_START(kCloseChangelog + ClickAt(6, 10, 10) + ClickAt(10, 10, 190) + ClickAt(14, 10, 210));
    Frames(8);
    ASSERT_EQ(G(v_tool), 0);
    double x = 0, y = 0;
    EXPECT_TRUE(Drawn("Settings", &x, &y));
    EXPECT_EQ(x, 340);
    EXPECT_EQ(y, 228);
    EXPECT_TRUE(Drawn("Name: Kingdom..."));
    EXPECT_TRUE(Drawn("Map Type: Paper"));
    EXPECT_TRUE(Drawn("Map Size: 640x480"));
    EXPECT_TRUE(Drawn("Change"));
    Frames(4);
    ASSERT_EQ(G(v_tool), 9);
    EXPECT_TRUE(Drawn("Controls"));
    ASSERT_TRUE(Drawn(App_TextOf(t_realmsmith_Draw_controls_text), &x, &y));
    EXPECT_EQ(x, 110);
    EXPECT_EQ(y, 90);
    Frames(4);
    ASSERT_EQ(G(v_tool), 10);
    EXPECT_TRUE(Drawn("License", &x, &y));
    EXPECT_EQ(y, 79);
}

// The export dialog asks with the world's name as it stands, the longest the rename dialog takes
// (29 characters) included, and with nothing between the name and the question mark.
TEST_F(ControllerRun, TheExportQuestionNamesTheWholeWorldName)
{
    CONTROLLER_START(kCloseChangelog);
    RunTo(6);
    const auto ask = [&](const char* name) {
        Local text;
        RValue_SetString(&text, name);
        Global_Set(v_map_name, text);
        Global_Set(v_tool, 7);
        Frames(2);
    };
    ask("WWWWWWWWWWWWWWWWWWWWWWWWWWWWW");
    EXPECT_TRUE(Drawn("export WWWWWWWWWWWWWWWWWWWWWWWWWWWWW?"));
    ask("");
    EXPECT_TRUE(Drawn("export ?"));
}

// The save dialog draws its title "Save File" first, in every state, and the panel of the states
// that have one over it (the panel's title band is clear, so the title shows); the overwrite
// question and the frame that prepares the writing show the title without a panel.
TEST_F(ControllerRun, TheSaveDialogDrawsItsTitleBeforeItsPanel)
{
    constexpr int kSaveFile = 1, kPanel = 23;
    CONTROLLER_START(kCloseChangelog + Key(6, "s") + ClickAt(10, 340, 282));
    RunTo(12);
    CInstance* dialog = nullptr;
    for (CInstance* i = Run_CurrentRoom->activeHead; i; i = i->next)
        if (i->objectIndex == kSaveFile) dialog = i;
    ASSERT_NE(dialog, nullptr) << "the Save button opens the save dialog";
    const struct {
        int state;
        bool panel;
    } cases[] = {{0, true}, {1, false}, {2, false}, {4, true}};
    for (const auto& c : cases) {
        Self_Set(dialog, v_state, c.state);
        Frames(1);
        double x = 0, y = 0;
        int title = -1;
        ASSERT_TRUE(Drawn("Save File", &x, &y, &title)) << "state " << c.state;
        EXPECT_EQ(x, 200) << "state " << c.state;
        EXPECT_EQ(y, 127) << "state " << c.state;
        const int panel = FirstDrawingOf(kPanel);
        if (c.panel) EXPECT_GT(panel, title) << "state " << c.state << ": the panel goes over the title";
        else EXPECT_EQ(panel, -1) << "state " << c.state;
    }
}
