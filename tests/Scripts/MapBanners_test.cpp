// Name banners end to end: painted with the text tool, named by typing, confirmed with Enter.
#include "tests/Scripts/EditorRun.h"

using namespace editorrun;

namespace {

constexpr int kMapBanners = 9;

std::string BannerName(int cell) { return Str(Index(Global_Get(v_tile_banner, cell), 2)); }

} // namespace

class MapBanners : public EditorRun {};

TEST_F(MapBanners, TheTypedNameAndEnterFillTheCellsRecord)
{
    At(1, [] {
        Global_Set(v_tool, 5);
        Global_Set(v_banner_index, 2);
    });
    At(6, [] {
        ASSERT_EQ(Instances(kMapBanners).size(), 1u);
        CInstance* banner = Instances(kMapBanners).at(0);
        EXPECT_EQ(banner->x, 20);
        EXPECT_EQ(banner->y, 24);
        EXPECT_EQ(Num(banner, v_depth), -1024);
        EXPECT_EQ(Num(banner, v_image_index), 2);
        EXPECT_TRUE(Truth(Global_Get(v_writing)));
        EXPECT_TRUE(Truth(Index(Global_Get(v_tile_banner, 242), 0)));
        EXPECT_EQ(Num(banner, v_image_xscale), 1);
    });
    At(12, [] {
        // Typing so far, Enter on an empty name and a Left press: still typing, two steps narrower.
        CInstance* banner = Instances(kMapBanners).at(0);
        EXPECT_TRUE(Truth(Global_Get(v_writing)));
        EXPECT_EQ(Str(Self_Get(banner, v_naming)), "");
        EXPECT_NEAR(Num(banner, v_size), -0.4, 1e-9);
    });
    At(20, [] {
        CInstance* banner = Instances(kMapBanners).at(0);
        EXPECT_FALSE(Truth(Global_Get(v_writing)));
        EXPECT_TRUE(Truth(Self_Get(banner, v_finished)));
        EXPECT_EQ(BannerName(242), "Av'lon Bay");
        EXPECT_NEAR(Real(Index(Global_Get(v_tile_banner, 242), 3)), -0.2, 1e-9);
        EXPECT_NEAR(Num(banner, v_image_xscale), 10 / 5.0 + 1 - 0.2, 1e-6);
    });
    At(26, [] {
        // Finished: later keys change nothing.
        EXPECT_NEAR(Real(Index(Global_Get(v_tile_banner, 242), 3)), -0.2, 1e-9);
        EXPECT_EQ(BannerName(242), "Av'lon Bay");
    });
    const std::string script = Ev(2, Over(242)) + Ev(3, "ldown") + Ev(5, "lup") + Ev(8, "key down enter") +
                               Ev(9, "key up enter") + Ev(9, "key down left") + Ev(10, "key up left") +
                               Ev(10, "key down left") + Ev(11, "key up left") + Ev(13, "char \"Av\\\"lon Bay\"") +
                               Ev(14, "key down right") + Ev(15, "key up right") + Ev(16, "key down enter") +
                               Ev(17, "key up enter") + Ev(22, "key down right") + Ev(23, "key up right") +
                               Ev(23, "char \"x\"");
    EDITOR_RUN_POINTING(27, script);
    EXPECT_EQ(Lines("Created Banner X:20- Y:24"), 1);
}

TEST_F(MapBanners, ANameStopsAtTwentyCharacters)
{
    At(1, [] { Global_Set(v_tool, 5); });
    At(10, [] {
        CInstance* banner = Instances(kMapBanners).at(0);
        EXPECT_EQ(Str(Self_Get(banner, v_naming)), "abcdefghijklmnopqrst");
        EXPECT_EQ(Str(Builtin_Get(banner, v_keyboard_string)), "abcdefghijklmnopqrst");
    });
    EDITOR_RUN_POINTING(11, Ev(2, Over(242)) + Ev(3, "ldown") + Ev(4, "lup") + Ev(6, "char \"abcdefghijklmnopqrst\"") +
                          Ev(8, "char \"u\""));
}

// A banner destroyed while its name is typed ends the typing and empties its cell's record.
TEST_F(MapBanners, DestroyingABannerWhileTypingEndsTheTyping)
{
    At(1, [] { Global_Set(v_tool, 5); });
    At(8, [] {
        ASSERT_TRUE(Truth(Global_Get(v_writing)));
        for (CInstance* banner : Instances(kMapBanners)) Command_Destroy(banner);
        EXPECT_FALSE(Truth(Global_Get(v_writing)));
        const Local record = Global_Get(v_tile_banner, 242);
        EXPECT_FALSE(Truth(Index(record, 0)));
        EXPECT_EQ(Str(Index(record, 2)), "");
    });
    // The tool places banners again.
    At(14, [] { EXPECT_EQ(Instances(kMapBanners).size(), 1u); });
    EDITOR_RUN_POINTING(15, Ev(2, Over(242)) + Ev(3, "ldown") + Ev(4, "lup") + Ev(6, "char \"Ur\"") + Ev(10, Over(250)) +
                          Ev(11, "ldown") + Ev(12, "lup"));
    EXPECT_EQ(Lines("Created Banner X:84- Y:24"), 1);
}

// The same through the clear-map dialog, as a user meets it: a banner left unnamed goes with the
// map, and the text tool places banners afterwards.
TEST_F(MapBanners, ClearingTheMapWhileANameIsTypedLeavesTheTextToolWorking)
{
    const auto click = [](int frame, int x, int y) {
        return Ev(frame, "mousemove " + Point(x, y)) + Ev(frame, "ldown") + Ev(frame + 1, "lup");
    };
    At(1, [] { Global_Set(v_tool, 5); });
    At(8, [] {
        ASSERT_EQ(Instances(kMapBanners).size(), 1u);
        EXPECT_TRUE(Truth(Global_Get(v_writing)));
    });
    At(82, [] {
        EXPECT_TRUE(Instances(kMapBanners).empty());
        EXPECT_FALSE(Truth(Global_Get(v_writing)));
        EXPECT_FALSE(Truth(Index(Global_Get(v_tile_banner, 242), 0)));
    });
    At(96, [] {
        EXPECT_EQ(Global_Get(v_tool).AsReal(), 5);
        ASSERT_EQ(Instances(kMapBanners).size(), 1u);
        EXPECT_EQ(Instances(kMapBanners).at(0)->x, 84);
    });
    // The banner, two typed letters, the "Clear Map" tool, "Yes" twice, 60 frames of clearing,
    // "Close", the "Draw Text" tool and a click on another cell.
    const std::string script = Ev(2, Over(242)) + Ev(3, "ldown") + Ev(4, "lup") + Ev(6, "char \"Ur\"") +
                               click(10, 10, 170) + click(14, 168, 158) + click(17, 168, 158) + click(84, 200, 158) +
                               click(87, 10, 110) + Ev(90, Over(250)) + Ev(91, "ldown") + Ev(92, "lup");
    EDITOR_RUN_POINTING(97, script);
    EXPECT_EQ(Lines("Created Banner X:84- Y:24"), 1);
}
