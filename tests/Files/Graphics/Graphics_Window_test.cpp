// Window operations.
#include "Files/Graphics/Graphics_Window.h"

#include "Compat/Host/Host.h"
#include "Files/Graphics_API/WinMetro/Graphics_DisplayM.h"
#include "Files/IO/IO_Main.h"
#include "Files/Run/Run_Main.h"
#include "Win32/PlayforgeM.h"

#include <gtest/gtest.h>

namespace {

TEST(Monitors, OverlapsAndTheBestOutput)
{
    const std::vector<double> list = {0, 0, 0, 0, 0, 0, 1920, 1080, 0, 0, 0, 0, 1920, 0, 3840, 1080};
    EXPECT_EQ(Window_FindBestMonitor(1800, 10, 400, 300, 2, list, false), 1);
    EXPECT_EQ(Window_FindBestMonitor(-500, 10, 100, 100, 2, list, false), -1);
    EXPECT_EQ(Window_FindBestMonitor(-500, 10, 100, 100, 2, list, true), 0);
    EXPECT_EQ(Window_FindBestMonitor(5000, 10, 100, 100, 2, list, true), 1);

    HostOptions o;
    o.kind = HostBackendKind::Headless;
    Host_Init(o);
    std::vector<double> rects;
    ASSERT_EQ(Window_GetMonitorRects(1800, -10, 2000, 50, &rects), 1);
    const std::vector<double> expected = {1800, 0, 1920, 50, 0, 0, 1920, 1080};
    EXPECT_EQ(rects, expected);
}

struct WindowOps : ::testing::Test {
    void SetUp() override
    {
        HostOptions o;
        o.kind = HostBackendKind::Headless;
        Host_Init(o);
        Window_Create(800, 640);
        ASSERT_NE(Window_GetHandle(), nullptr);
        DisplayReset = DisplayResetRequest{};
    }
    void TearDown() override
    {
        Window_Destroy();
        IO_End();   // the window's start-up also started the input devices
    }
};

TEST_F(WindowOps, SizeRequestsAResetOnlyForANewSize)
{
    Window_SetSize(800, 640);
    EXPECT_EQ(DisplayReset.width, 800);
    EXPECT_EQ(DisplayReset.countdown, 0);
    EXPECT_FALSE(DisplayReset.windowSizeChanged);
    Window_SetSize(400, 300);
    EXPECT_EQ(DisplayReset.countdown, 10);
    EXPECT_TRUE(DisplayReset.windowSizeChanged);
    DisplayReset.countdown = 1;                 // a reset about to happen is not postponed
    Window_SetSize(500, 300);
    EXPECT_EQ(DisplayReset.countdown, 1);
    Window_SetSize(0, 300);
    EXPECT_EQ(DisplayReset.width, 500);

    Window_SetFullscreen(true);
    EXPECT_TRUE(Window_GetFullscreen());
    EXPECT_EQ(g_MainWindow.savedWindowedWidth, 800);
    EXPECT_EQ(g_MainWindow.savedWindowedHeight, 640);
}

// After each display reset the window is brought back onto the nearest output when it lies off
// every one; a window that shows even partly stays where it is. The reset here is the one
// display_reset asks for (same size), which does not centre the window itself.
TEST_F(WindowOps, AWindowOffEveryOutputComesBackAfterADisplayReset)
{
    ASSERT_TRUE(GR_D3D_Init(Window_GetHandle(), 800, 640, 0));
    const struct { int x, y, backX, backY; } rows[] = {
        {-3000, 1500, 0, 1080 - 640},   // left of and below the one 1920 x 1080 output
        {2500, -900, 1920 - 800, 0},    // right of and above it
        {100, -2000, 100, 0},           // above only: x is kept
        {1900, 1000, 1900, 1000},       // a corner shows: left alone
    };
    for (const auto& r : rows) {
        ASSERT_TRUE(GR_D3D_StartFrame());
        Window_SetPosition(r.x, r.y);
        ASSERT_EQ(Window_GetX(), r.x);
        ASSERT_TRUE(GR_D3D_EndFrame(false));
        ASSERT_TRUE(GR_D3D_ApplyResize());
        EXPECT_EQ(Window_GetX(), r.backX) << r.x << "," << r.y;
        EXPECT_EQ(Window_GetY(), r.backY) << r.x << "," << r.y;
        EXPECT_EQ(Window_GetClientWidth(), 800);
        EXPECT_EQ(GR_D3D_GetBackBufferWidth(), 800);
    }
    GR_D3D_Shutdown();
}

// The window layer's requests reach the display through the one reset countdown: a new size or
// a fullscreen switch is applied by the frame loop's tenth reset step after the request.
TEST_F(WindowOps, SizeAndFullscreenRequestsResetTheDisplayAtTheEndOfTheCountdown)
{
    ASSERT_TRUE(GR_D3D_Init(Window_GetHandle(), 800, 640, 0));
    auto frames = [](int n) {
        for (int i = 0; i < n; ++i) {
            Frame_DisplayResetStep();
            ASSERT_TRUE(GR_D3D_StartFrame());
            ASSERT_TRUE(GR_D3D_EndFrame(false));
        }
    };
    Window_SetSize(400, 300);
    frames(9);
    EXPECT_EQ(DisplayReset.countdown, 1);
    EXPECT_EQ(Window_GetClientWidth(), 400) << "the window takes the pending size while counting down";
    EXPECT_EQ(GR_D3D_GetBackBufferWidth(), 800) << "the display is reset only at the end";
    frames(1);
    EXPECT_EQ(DisplayReset.countdown, 0);
    EXPECT_EQ(GR_D3D_GetBackBufferWidth(), 400);
    EXPECT_EQ(GR_D3D_GetBackBufferHeight(), 300);
    EXPECT_EQ(Window_GetClientHeight(), 300);

    Window_SetFullscreen(true);
    frames(10);
    EXPECT_TRUE(GR_D3D_IsFullscreenActive());
    EXPECT_EQ(GR_D3D_GetBackBufferWidth(), 1920);
    Window_SetFullscreen(false);
    frames(10);
    EXPECT_FALSE(GR_D3D_IsFullscreenActive());
    EXPECT_FALSE(Host_IsFullscreen(Window_GetHandle()));
    GR_D3D_Shutdown();
}

// A fullscreen request and a caption are the game's: the next window starts windowed, uncaptioned.
TEST_F(WindowOps, DestroyingTheWindowForgetsItsSwitches)
{
    Window_SetFullscreen(true);
    Window_SetCaption("game one");
    Window_Destroy();
    EXPECT_FALSE(Window_GetFullscreen());
    EXPECT_STREQ(Window_GetCaption(), "");
    Window_Create(800, 640);
}

TEST_F(WindowOps, PositionCaptionCursorAndWarp)
{
    Window_SetPosition(100, 50);
    EXPECT_EQ(Window_GetX(), 100);
    EXPECT_EQ(Window_GetY(), 50);
    Window_Center();
    EXPECT_EQ(Window_GetX(), (1920 - 808) / 2 + 4);

    Window_SetCaption(nullptr);
    EXPECT_STREQ(Window_GetCaption(), "");
    Window_SetCaption("Map Creator Tool");
    EXPECT_EQ(Host_GetWindowText(Window_GetHandle()), "Map Creator Tool");

    Window_SetCursor(-3);
    const HostCursor cross = Host_GetCursor();
    EXPECT_NE(cross, nullptr);
    Window_SetCursor(-20);
    EXPECT_EQ(Window_GetCursor(), -20);
    EXPECT_EQ(Host_GetCursor(), cross);
    Window_SetCursor(-1);
    EXPECT_EQ(Host_GetCursor(), nullptr);

    Window_SetColour(0x123456);
    EXPECT_EQ(Window_GetColour(), 0x123456u);

    HostPoint before;
    Host_GetCursorPos(&before);
    g_WindowHasFocus = false;
    Window_MouseSet(10, 10);
    HostPoint now;
    Host_GetCursorPos(&now);
    EXPECT_EQ(now.x, before.x);
    g_WindowHasFocus = true;
    Window_MouseSet(10, 10);
    Host_GetCursorPos(&now);
    EXPECT_EQ(now.x, Window_GetX() + 10);
}

} // namespace
