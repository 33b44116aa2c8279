// The graphic group's table, its colour built-ins, the draw state and the display and window
// built-ins.
#include "Files/Function/Function_Graphics.h"

#include "Files/Graphics/Graphics_Draw.h"
#include "Files/Graphics/Graphics_Window.h"
#include "Files/Graphics_API/WinMetro/Graphics_DisplayM.h"
#include "tests/Files/Function/BuiltinCallKit.h"
#include "Win32/Startup_Builtins.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// Notes the table size before registering the group, so that tests can work with positions
// relative to the group's first record. Dialogs are off because draw_path is made to fail below.
struct GraphicBuiltins : ::testing::Test {
    int first = 0;
    void SetUp() override
    {
        Error_SetShowDialogs(false);
        first = BuiltinTable_Count();
        InitFunctions_Graphic();
    }
    static Result Call(const char* name, std::vector<Arg> args = {}) { return CallBuiltin(name, std::move(args)); }
    static double Real(const char* name, std::vector<Arg> args = {}) { return Call(name, std::move(args)).Real(); }
    static TRoutine Routine(const char* name)
    {
        int id = -1;
        EXPECT_TRUE(BuiltinTable_Find(name, &id)) << name;
        // EXPECT_TRUE lets the test go on after a failure, so a missing name must yield null here
        // instead of being used as an index.
        return id >= 0 ? BuiltinTable_Record(id)->routine : nullptr;
    }
};

TEST_F(GraphicBuiltins, TableKeepsThePlacesOfTheFamiliesBuiltElsewhere)
{
    // Neighbours in registration order: each pair is adjacent.
    const struct { const char* name; int count; } order[] = {
        {"display_get_width", 0},         {"display_get_height", 0},       {"display_get_frequency", 0},
        {"draw_sprite_tiled_ext", 8},     {"shader_enable_corner_id", 1}, {"surface_create", 2},
        {"surface_copy_part", 8},         {"skeleton_animation_set", 1},   {"skeleton_animation_get", 0},
        {"skeleton_find_slot", 3},        {"draw_enable_swf_aa", 1},       {"draw_set_swf_aa_level", 1},
        {"draw_get_swf_aa_level", 0},
    };
    const int added = BuiltinTable_Count() - first;
    EXPECT_EQ(added, 266);
    // Position within the group, counted from 0, so the last built-in sits at added - 1.
    const auto at = [&](const char* name) {
        int id = -1;
        BuiltinTable_Find(name, &id);
        return id - first;
    };
    EXPECT_EQ(at("display_get_width"), 0);
    EXPECT_EQ(at("draw_get_swf_aa_level"), added - 1);
    for (size_t i = 0; i + 1 < std::size(order); ++i) {
        // The table is four separate runs, rows 0-2, 3-5, 6-8 and 9-12, and these indices are the
        // joins between them. Adding or removing a row means adjusting them.
        if (i == 2 || i == 5 || i == 8) continue;   // rows from different places of the list
        EXPECT_EQ(at(order[i + 1].name), at(order[i].name) + 1) << order[i].name;
    }
    for (const auto& o : order) {
        int id = -1;
        ASSERT_TRUE(BuiltinTable_Find(o.name, &id));
        EXPECT_EQ(BuiltinTable_Record(id)->argCount, o.count) << o.name;
    }
    // Not all pairs are spelling variants. window_set_visible and window_views_mouse_set, or
    // window_get_sizeable and display_set_ui_visibility, simply share one body, so a change made
    // for one name reaches the other.
    const std::pair<const char*, const char*> shared[] = {
        {"draw_set_color", "draw_set_colour"},       {"make_color_hsv", "make_colour_hsv"},
        {"color_get_value", "colour_get_value"},     {"merge_color", "merge_colour"},
        {"window_get_color", "window_get_colour"},   {"draw_roundrect_color_ext", "draw_roundrect_colour_ext"},
        {"window_set_visible", "window_views_mouse_set"}, {"window_get_sizeable", "display_set_ui_visibility"},
        {"skeleton_animation_get", "skeleton_animation_get_ext"}, {"skeleton_slot_color_get", "skeleton_slot_colour_get"},
        {"skeleton_attachment_create_color", "skeleton_attachment_create_colour"},
    };
    for (const auto& [a, b] : shared) EXPECT_EQ(Routine(a), Routine(b)) << a;
}

TEST_F(GraphicBuiltins, ColoursAreMadeAndTakenApart)
{
    // Red is the low byte and blue the third, so full blue is 0xFF0000. Hue, saturation and value
    // each run from 0 to 255 rather than in degrees: hue 85 is a third of the circle, which is
    // pure green, 65280. Greys have no hue or saturation and give 0 for both.
    const struct { const char* name; std::vector<double> args; double want; } cases[] = {
        {"make_colour_rgb", {255, 0, 0}, 255},
        {"make_color_rgb", {0, 0, 255}, 0xFF0000},
        {"make_colour_rgb", {300, 0, 0}, 300},          // no clamping: spills into green
        {"make_colour_hsv", {0, 0, 255}, 0xFFFFFF},
        {"make_colour_hsv", {0, 255, 255}, 255},
        {"make_colour_hsv", {85, 255, 255}, 65280},
        {"make_colour_hsv", {255, 255, 255}, 255},      // hue 255 wraps to red
        {"colour_get_red", {0x123456}, 0x56},
        {"colour_get_green", {0x123456}, 0x34},
        {"color_get_blue", {0x123456}, 0x12},
        {"colour_get_hue", {0x00FF00}, 85},
        {"colour_get_hue", {255}, 0},
        {"colour_get_hue", {0x808080}, 0},
        {"colour_get_saturation", {0x808080}, 0},
        {"merge_colour", {0, 0xFFFFFF, 0.5}, 0x808080},   // 127.5 rounds to even
        {"merge_colour", {0xFF, 0xFF00, 0.25}, 0x40BF},
    };
    // The last merge row works per channel: red is 255 * 0.75 = 191.25, rounded to 0xBF, and green
    // is 255 * 0.25 = 63.75, rounded to 0x40, which together make 0x40BF.
    for (const auto& c : cases) {
        std::vector<Arg> args(c.args.begin(), c.args.end());
        EXPECT_EQ(Real(c.name, args), c.want) << c.name << " " << c.args[0];
    }
    EXPECT_NEAR(Real("colour_get_value", {0x808080}), 128.0, 1e-4);   // not rounded
}

TEST_F(GraphicBuiltins, DrawStateAndSwitches)
{
    EXPECT_EQ(Real("draw_get_colour"), 0.0);
    EXPECT_EQ(Real("draw_get_alpha"), 1.0);
    EXPECT_EQ(Real("draw_get_circle_precision"), 24.0);
    // The precision is cut down to a multiple of 4 and kept between 4 and 64: 63 becomes 60, 3 is
    // raised to 4 and 100 is lowered to 64.
    for (const auto& [asked, stored] : std::vector<std::pair<int, int>>{{3, 4}, {5, 4}, {63, 60}, {100, 64}}) {
        Call("draw_set_circle_precision", {asked});
        EXPECT_EQ(Real("draw_get_circle_precision"), stored) << asked;
    }
    // Alpha is held as a byte, so 0.5 does not survive exactly: 127.5 is cut to 127 and reads back
    // as about 0.498.
    Call("draw_set_alpha", {0.5});
    EXPECT_FLOAT_EQ(float(Real("draw_get_alpha")), 127.0f / 255.0f);
    // Setting the colour replaces only the low three bytes. The 0xFF on top is dropped and the
    // alpha byte 0x7F from the call before stays, hence 0x7F00FF12 in the stored colour.
    Call("draw_set_colour", {double(0xFF00FF12u)});
    EXPECT_EQ(Real("draw_get_colour"), double(0x00FF12));
    EXPECT_EQ(GR_Draw_GetColour(), 0x7F00FF12u);
    // The level is clamped to the range 0 to 1, and a value inside it is kept as given.
    for (const auto& [asked, stored] : std::vector<std::pair<double, double>>{{1.5, 1}, {-0.5, 0}, {0.25, 0.25}}) {
        Call("draw_set_swf_aa_level", {asked});
        EXPECT_EQ(Real("draw_get_swf_aa_level"), stored) << asked;
    }
    Call("draw_enable_drawevent", {false});
    EXPECT_FALSE(g_DrawEventEnabled);
    // Cleared first so that the message read afterwards can only come from the draw_path call.
    Error_ClearLast();
    Call("draw_path", {12, 0, 0, true});
    EXPECT_STREQ(Error_LastMessage(), "Trying to drawn non-existing path.");
}

TEST_F(GraphicBuiltins, DisplayAndWindow)
{
    EXPECT_EQ(Real("display_get_width"), GR_D3D_GetDisplayWidth());
    EXPECT_EQ(Real("display_get_frequency"), 60.0);
    EXPECT_EQ(Real("display_get_timing_method"), 1.0);
    Call("display_set_timing_method", {0});
    EXPECT_EQ(Real("display_get_timing_method"), 0.0);
    Call("display_set_timing_method", {2});   // anything else changes nothing
    EXPECT_EQ(Real("display_get_timing_method"), 0.0);
    EXPECT_EQ(Real("display_get_sleep_margin"), 10.0);
    // The margin is not clamped: -5 comes back as 4294967296 - 5.
    Call("display_set_sleep_margin", {-5});
    EXPECT_EQ(Real("display_get_sleep_margin"), 4294967291.0);   // read back unsigned
    // 0x104 is 260, and its low byte is 4. The second argument switches vsync, which takes effect
    // even though the sample count is refused.
    Call("display_reset", {0x104, true});   // low 8 bits: 4 samples, unsupported here
    EXPECT_EQ(GR_D3D_GetAntialias(), 0);
    EXPECT_TRUE(GR_D3D_GetVsync());
    EXPECT_EQ(g_ResizeCountdown, 1);

    EXPECT_EQ(Real("display_get_orientation"), 0.0);
    EXPECT_EQ(Real("window_get_showborder"), 0.0);
    EXPECT_EQ(Real("display_set_ui_visibility", {1}), 0.0);
    // The call returns undefined and hides nothing, as the next check shows by still reading 1.
    EXPECT_EQ(Call("window_set_visible", {false}).Kind(), RVK_UNDEFINED);
    EXPECT_EQ(Real("window_get_visible"), 1.0);
    // The top byte 0x7F is dropped, leaving a plain three-byte colour. It is read back through the
    // other spelling on purpose.
    Call("window_set_colour", {0x7F123456});
    EXPECT_EQ(Real("window_get_color"), double(0x123456));
    Call("window_set_caption", {"Map Creator Tool"});
    EXPECT_EQ(Call("window_get_caption").Text(), "Map Creator Tool");
    // A size with a zero or negative side is ignored as a whole, so after both calls the width
    // must still be this one.
    const double w = Real("window_get_width");
    Call("window_set_size", {0, 50});
    Call("window_set_size", {-3, -3});
    EXPECT_EQ(Real("window_get_width"), w);
    EXPECT_EQ(Call("window_get_visible_rects", {0, 0, 10, 10}).Kind(), RVK_ARRAY);
}

} // namespace
