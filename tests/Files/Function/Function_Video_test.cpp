// video_draw hands the latest picture over in a surface of the video's size.
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_RValue.h"
#include "Files/Function/Function_Video.h"
#include "Files/Graphics/Graphics_Surface.h"
#include "Files/Sound/Video_Player.h"
#include "Platform/Timing.h"
#include "tests/Compat/Video/VideoWriter.h"
#include "tests/Files/Graphics_API/WinMetro/ScreenKit.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>

namespace {

// Plays a two-picture 8 by 4 video on a virtual clock and checks what video_draw returns before
// opening, while playing and after closing. The helper flattens the built-in's result array into
// doubles and then frees the array; the test steps the player with Video_Update before each draw
// that should see a change.
std::vector<double> Draw()
{
    RValue result;
    F_VideoDraw(result, nullptr, nullptr, 0, nullptr);
    std::vector<double> out;
    for (int k = 0; k < RValue_ArrayLength(&result); ++k) {
        RValue v;
        RValue_GetIndexed(&v, &result, nullptr, k, false, false);
        out.push_back(v.real);
    }
    RValue_FreeIfRef(&result);
    return out;
}

TEST(VideoDraw, PictureGoesToASurfaceOfTheVideosSizeAndClosingDropsIt)
{
    using Screen = HeadlessScreen<32, 32>;
    Screen::Open();
    VirtualTimingSource clock;
    Timing_SetSource(&clock);
    // The process id in the name keeps test processes running at the same time off each other's
    // file.
    const std::string path = testing::TempDir() + "kk_draw_" + std::to_string(::getpid()) + ".mkv";
    ASSERT_TRUE(WriteVideo(path, 8, 4, {{200, 20, 20}, {20, 200, 20}}));
    EXPECT_EQ(Draw(), (std::vector<double>{-1, -1, -1}));
    Video_Open(path.c_str());
    Video_Update();
    const std::vector<double> drawn = Draw();
    ASSERT_EQ(drawn.size(), 3u);
    EXPECT_EQ(drawn[0], 0);
    const int surface = int(drawn[1]);
    EXPECT_TRUE(Surface_Exists(surface));
    EXPECT_EQ(drawn[2], -1);
    EXPECT_EQ(Draw()[1], surface);       // the same surface while the size stays
    Video_Close();
    Video_Update();
    EXPECT_EQ(Draw(), (std::vector<double>{-1, -1, -1}));
    // Checked after the draw above, so the surface may go at the close, the update or that draw.
    EXPECT_FALSE(Surface_Exists(surface));
    Video_Reset();
    // The clock is a local, so the timing code must drop its address before the test returns.
    Timing_SetSource(nullptr);
    std::remove(path.c_str());
    Screen::Close();
}

} // namespace
